#include "http/update_url.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <optional>

#include "base/file_system.hpp"

namespace zorvik {
namespace {

// A file download holds at most this much of the body between its writes.
constexpr std::size_t fileWriteSize = 32'768;

// Counts the bytes of a body as they reach its user and reports each read's fraction of the
// announced length.
struct DownloadCounter {
    std::int64_t elapsed = 0;
    std::int64_t total = 0;
    ProgressFunc trackFunc;

    void delivered(std::int64_t count) {
        if (count <= 0) return;
        elapsed += count;
        trackFunc(static_cast<double>(elapsed) / static_cast<double>(total));
    }
};

// Copies a body into a sink up to the size limit, reporting progress on the way. A body of
// unknown length reports one 1.0 when it has arrived whole: a fraction cannot be known before.
class BodyCopy final : public BodyReceiver {
public:
    BodyCopy(const ByteSink& sink, const ProgressFunc& progress, std::int64_t limit)
        : sink_(sink), progress_(progress), limit_(limit) {}

    void begin(std::int64_t announcedLength) override {
        if (!progress_) return;
        if (announcedLength == 0) progress_(1.0);
        if (announcedLength > 0) counter_ = DownloadCounter{0, announcedLength, progress_};
        unknownLength_ = announcedLength < 0;
    }

    Next receive(std::string_view bytes) override {
        const std::int64_t room = limit_ - copied_;
        if (static_cast<std::int64_t>(bytes.size()) > room) bytes = bytes.substr(0, room);
        copied_ += static_cast<std::int64_t>(bytes.size());
        if (counter_) counter_->delivered(static_cast<std::int64_t>(bytes.size()));
        if (auto written = sink_(bytes); !written) {
            failure_ = std::move(written.error());
            return Next::Stop;
        }
        return copied_ < limit_ ? Next::Continue : Next::Stop;
    }

    Result<> finish(Result<> fetched) const {
        if (failure_) return std::unexpected(*failure_);
        if (fetched && unknownLength_) progress_(1.0);
        return fetched;
    }

private:
    const ByteSink& sink_;
    const ProgressFunc& progress_;
    const std::int64_t limit_;
    std::optional<DownloadCounter> counter_;
    bool unknownLength_ = false;
    std::int64_t copied_ = 0;
    std::optional<Error> failure_;
};

// Gathers a body's pieces into writes of up to fileWriteSize bytes: over TLS they arrive a
// record, at most 16 KiB, at a time.
class FileWriter {
public:
    FileWriter(int fd, const std::string& path, const WrittenFunc& written) : fd_(fd), path_(path), written_(written) {
        pending_.reserve(fileWriteSize);
    }

    Result<> add(std::string_view bytes) {
        if (pending_.size() + bytes.size() > fileWriteSize) TRY(flush());
        if (bytes.size() >= fileWriteSize) return write(bytes);
        pending_.append(bytes);
        return {};
    }

    Result<> flush() {
        TRY(write(pending_));
        pending_.clear();
        return {};
    }

private:
    Result<> write(std::string_view bytes) {
        if (bytes.empty()) return {};
        TRY(writeAll(fd_, bytes, path_));
        if (written_) written_(bytes);
        return {};
    }

    int fd_;
    const std::string& path_;
    const WrittenFunc& written_;
    std::string pending_;
};

}  // namespace

Result<> download(const ByteSink& sink, const std::string& url, const ProgressFunc& progress, UpdateClient& client,
                  std::int64_t limit) {
    BodyCopy copy(sink, progress, limit);
    return copy.finish(client.get(url, copy));
}

Result<UniqueFd> UpdateURL::DownloadToFile(const std::string& path, const ProgressFunc& progress, UpdateClient& client,
                                           const WrittenFunc& written, std::int64_t limit) const {
    // Truncated, so that an older, longer file leaves no tail behind the new body.
    UniqueFd file{::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0777)};
    if (!file) return systemFail("open", path, errno);
    FileWriter writer(file.get(), path, written);
    TRY(download([&writer](std::string_view bytes) { return writer.add(bytes); }, text_, progress, client, limit));
    TRY(writer.flush());
    // The written file stays open for its reader through a second descriptor, so that what it
    // reads is this file whatever happens to the path; closing the first reports the writes
    // that some file systems fail only then.
    UniqueFd reading{::dup(file.get())};
    if (!reading) return systemFail("dup", path, errno);
    TRY(closeWritten(std::move(file), path));
    if (::lseek(reading.get(), 0, SEEK_SET) != 0) return systemFail("lseek", path, errno);
    return reading;
}

Result<std::string> UpdateURL::DownloadToPayload(UpdateClient& client) const {
    std::string body;
    TRY(download(
        [&](std::string_view bytes) -> Result<> {
            body.append(bytes);
            return {};
        },
        text_, {}, client, maxMemoryBodyBytes));
    return body;
}

Result<std::string> UpdateURL::DownloadSignature(UpdateClient& client) const {
    return WithSuffix(".gpg?" + unixNanoseconds()).DownloadToPayload(client);
}

}  // namespace zorvik
