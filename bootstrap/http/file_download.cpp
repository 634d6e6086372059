#include "http/file_download.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "base/file_system.hpp"

namespace zorvik {
namespace {

// A file download holds at most this much of the body between its writes: over TLS the body
// arrives a record, at most 16 KiB, at a time.
constexpr std::size_t fileWriteSize = 32'768;
// The kept bytes are read back in pieces of this size.
constexpr std::size_t keptReadSize = 1 << 20;

constexpr long ok = 200;
constexpr long partialContent = 206;
constexpr long rangeNotSatisfiable = 416;

}  // namespace

FileDownload::FileDownload(int fd, const std::string& path, const DownloadOptions& options)
    : fd_(fd),
      path_(path),
      progress_(options.progress),
      written_(options.written),
      limit_(options.limit),
      stop_(options.stop),
      budget_(2 * std::min(options.limit, maxBodyBytes)) {
    pending_.reserve(fileWriteSize);
}

Result<std::int64_t> FileDownload::run(UpdateClient& client, const std::string& url) {
    struct stat status {};
    if (::fstat(fd_, &status) != 0) return systemFail("fstat", path_, errno);
    end_ = flushed_ = status.st_size;
    if (end_ >= limit_) TRY(startOver());
    TRY(handOverKept());
    resumedFrom_ = end_;
    if (::lseek(fd_, end_, SEEK_SET) != end_) return systemFail("lseek", path_, errno);
    // Only bytes past the furthest the file has held are progress: a body started over that
    // goes a little further each time brings nothing new.
    std::int64_t furthest = end_;
    for (;;) {
        asked_ = rangesRefused_ ? 0 : end_;
        Result<> fetched = client.get(url, *this, asked_);
        if (!failure_)
            if (Result<> written = flush(); !written) failure_ = std::move(written.error());
        if (failure_) return std::unexpected(*failure_);
        if (fetched) {
            if (progress_ && total_ < 0) progress_(1.0);  // a fraction could not be known before
            return resumedFrom_;
        }
        if (end_ - furthest < minContinuedBytes) return std::unexpected(std::move(fetched.error()));
        furthest = end_;
    }
}

bool FileDownload::continues(const BodyStart& start) const {
    return start.status == partialContent && start.range && start.range->first == asked_ &&
           start.range->last == start.range->total - 1 && (total_ < 0 || start.range->total == total_);
}

bool FileDownload::isWhole(const BodyStart& start) const {
    return start.status == rangeNotSatisfiable && start.range && start.range->first < 0 &&
           start.range->total <= asked_ && (total_ < 0 || total_ == start.range->total);
}

void FileDownload::begin(const BodyStart& start) {
    counter_.reset();
    if (asked_ > 0 && continues(start)) {
        total_ = start.range->total;
        track(asked_);
        return;
    }
    if (asked_ > 0 && isWhole(start)) {
        whole_ = true;
        if (progress_) progress_(1.0);
        return;
    }
    if (asked_ > 0 && start.status != ok) {
        // A server that cannot serve now may be asked again, or another host instead.
        const auto failure = cannotServeNow(start.status) ? unavailableFail : fail;
        failure_ = failure("answer does not continue the download: status " + std::to_string(start.status)).error();
        return;
    }
    // A server that ignored the range once would start the body over at every continuation.
    if (asked_ > 0) rangesRefused_ = true;
    if (end_ > 0)
        if (Result<> restarted = startOver(); !restarted) failure_ = std::move(restarted.error());
    total_ = start.announcedLength;
    if (progress_ && total_ == 0) progress_(1.0);
    if (total_ > 0) track(0);
}

// From the fraction already in the file, which a continued download shows at once.
void FileDownload::track(std::int64_t elapsed) {
    if (!progress_) return;
    counter_ = DownloadCounter{elapsed, total_, progress_};
    if (elapsed > 0) progress_(static_cast<double>(elapsed) / static_cast<double>(total_));
}

BodyReceiver::Next FileDownload::receive(std::string_view bytes) {
    if (failure_ || whole_) return Next::Stop;
    if (stop_ && stop_->load()) {
        failure_ = downloadStopped().error();
        return Next::Stop;
    }
    const std::int64_t room = limit_ - end_;
    if (static_cast<std::int64_t>(bytes.size()) > room) bytes = bytes.substr(0, room);
    const auto count = static_cast<std::int64_t>(bytes.size());
    received_ += count;
    if (received_ > budget_) {
        failure_ = fail("download received more than twice its limit: " + std::to_string(budget_) + " bytes").error();
        return Next::Stop;
    }
    end_ += count;
    if (counter_) counter_->delivered(count);
    if (Result<> added = add(bytes); !added) {
        failure_ = std::move(added.error());
        return Next::Stop;
    }
    return end_ < limit_ ? Next::Continue : Next::Stop;
}

// The check of what arrives covers the whole file, so it sees the kept bytes first.
Result<> FileDownload::handOverKept() const {
    if (!written_ || end_ == 0) return {};
    // Sized for what is kept: a buffer of the full size for every download would be a megabyte
    // touched for each one in flight.
    std::string buffer(static_cast<std::size_t>(std::min<std::int64_t>(end_, keptReadSize)), '\0');
    for (std::int64_t at = 0; at < end_;) {
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(end_ - at, keptReadSize));
        const ssize_t got = ::pread(fd_, buffer.data(), want, at);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return systemFail("read", path_, errno);
        if (got == 0) return unexpectedEof();
        written_(at, std::string_view(buffer.data(), static_cast<std::size_t>(got)));
        at += got;
    }
    return {};
}

Result<> FileDownload::startOver() {
    if (::ftruncate(fd_, 0) != 0) return systemFail("ftruncate", path_, errno);
    if (::lseek(fd_, 0, SEEK_SET) != 0) return systemFail("lseek", path_, errno);
    end_ = flushed_ = resumedFrom_ = 0;
    // Tells the check of what was written that it starts over, also when no bytes follow.
    if (written_) written_(0, {});
    return {};
}

Result<> FileDownload::add(std::string_view bytes) {
    if (pending_.size() + bytes.size() > fileWriteSize) TRY(flush());
    if (bytes.size() >= fileWriteSize) return write(bytes);
    pending_.append(bytes);
    return {};
}

Result<> FileDownload::flush() {
    TRY(write(pending_));
    pending_.clear();
    return {};
}

Result<> FileDownload::write(std::string_view bytes) {
    if (bytes.empty()) return {};
    TRY(writeAll(fd_, bytes, path_));
    if (written_) written_(flushed_, bytes);
    flushed_ += static_cast<std::int64_t>(bytes.size());
    return {};
}

}  // namespace zorvik
