#include "http/file_download.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/file_system.hpp"

namespace zorvik {
namespace {

// A file download holds at most this much of the body between its writes: over TLS the body
// arrives a record, at most 16 KiB, at a time.
constexpr std::size_t fileWriteSize = 32'768;
// The kept bytes are read back in pieces of this size.
constexpr std::size_t keptReadSize = 1 << 20;

constexpr long partialContent = 206;
constexpr long rangeNotSatisfiable = 416;

}  // namespace

FileDownload::FileDownload(int fd, const std::string& path, const ProgressFunc& progress, const WrittenFunc& written,
                           std::int64_t limit)
    : fd_(fd), path_(path), progress_(progress), written_(written), limit_(limit) {
    pending_.reserve(fileWriteSize);
}

Result<std::int64_t> FileDownload::run(UpdateClient& client, const std::string& url) {
    struct stat status {};
    if (::fstat(fd_, &status) != 0) return systemFail("fstat", path_, errno);
    end_ = flushed_ = status.st_size;
    if (end_ >= limit_) TRY(startOver());
    TRY(handOverKept());
    if (::lseek(fd_, end_, SEEK_SET) != end_) return systemFail("lseek", path_, errno);
    for (;;) {
        const std::int64_t asked = end_;
        Result<> fetched = client.get(url, *this, asked);
        if (!failure_)
            if (Result<> written = flush(); !written) failure_ = std::move(written.error());
        if (failure_) return std::unexpected(*failure_);
        if (fetched) {
            if (progress_ && total_ < 0) progress_(1.0);  // a fraction could not be known before
            return resumedFrom_.value_or(0);
        }
        if (end_ - asked < minContinuedBytes) return std::unexpected(std::move(fetched.error()));
    }
}

bool FileDownload::continues(const BodyStart& start, std::int64_t asked) const {
    return start.status == partialContent && start.range && start.range->first == asked &&
           start.range->last == start.range->total - 1 && (total_ < 0 || start.range->total == total_);
}

bool FileDownload::isWhole(const BodyStart& start, std::int64_t asked) const {
    return start.status == rangeNotSatisfiable && start.range && start.range->first < 0 &&
           start.range->total == asked && (total_ < 0 || total_ == asked);
}

void FileDownload::begin(const BodyStart& start) {
    const std::int64_t asked = end_;
    counter_.reset();
    if (asked > 0 && continues(start, asked)) {
        total_ = start.range->total;
        resumedFrom_ = resumedFrom_.value_or(asked);
        track(asked);
        return;
    }
    if (asked > 0 && isWhole(start, asked)) {
        whole_ = true;
        total_ = asked;
        resumedFrom_ = resumedFrom_.value_or(asked);
        if (progress_) progress_(1.0);
        return;
    }
    resumedFrom_ = resumedFrom_.value_or(0);
    if (asked > 0)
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
    const std::int64_t room = limit_ - end_;
    if (static_cast<std::int64_t>(bytes.size()) > room) bytes = bytes.substr(0, room);
    end_ += static_cast<std::int64_t>(bytes.size());
    if (counter_) counter_->delivered(static_cast<std::int64_t>(bytes.size()));
    if (Result<> added = add(bytes); !added) {
        failure_ = std::move(added.error());
        return Next::Stop;
    }
    return end_ < limit_ ? Next::Continue : Next::Stop;
}

// The check of what arrives covers the whole file, so it sees the kept bytes first.
Result<> FileDownload::handOverKept() const {
    if (!written_) return {};
    std::string buffer(keptReadSize, '\0');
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
    end_ = flushed_ = 0;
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
