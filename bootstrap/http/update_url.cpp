#include "http/update_url.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "base/file_system.hpp"
#include "http/file_download.hpp"

namespace zorvik {
namespace {

// Copies a body into a sink up to the size limit, reporting progress on the way. A body of
// unknown length reports one 1.0 when it has arrived whole: a fraction cannot be known before.
// A sink that gathers the body in memory names its text, which gets room for the announced
// length at once: grown piece by piece, it would leave behind as much again of memory in use.
class BodyCopy final : public BodyReceiver {
public:
    BodyCopy(const ByteSink& sink, const ProgressFunc& progress, std::int64_t limit, std::string* gathered = nullptr)
        : sink_(sink), progress_(progress), limit_(limit), gathered_(gathered) {}

    void begin(const BodyStart& start) override {
        status_ = start.status;
        const std::int64_t announcedLength = start.announcedLength;
        if (gathered_ && announcedLength > 0) gathered_->reserve(std::min(announcedLength, limit_));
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

    // The final response's status.
    long status() const { return status_; }

private:
    const ByteSink& sink_;
    const ProgressFunc& progress_;
    const std::int64_t limit_;
    std::string* gathered_;
    std::optional<DownloadCounter> counter_;
    bool unknownLength_ = false;
    std::int64_t copied_ = 0;
    long status_ = 0;
    std::optional<Error> failure_;
};

Result<std::string> downloadToMemory(const std::string& url, UpdateClient& client, ErrorStatus errorStatus) {
    std::string body;
    const ByteSink append = [&body](std::string_view bytes) -> Result<> {
        body.append(bytes);
        return {};
    };
    const ProgressFunc noProgress;
    BodyCopy copy(append, noProgress, maxMemoryBodyBytes, &body);
    TRY(copy.finish(client.get(url, copy)));
    // Its body is an error page, not what was asked for.
    if (errorStatus == ErrorStatus::Unavailable && cannotServeNow(copy.status()))
        return unavailableFail("GET " + url + ": status " + std::to_string(copy.status()));
    return body;
}

}  // namespace

bool cannotServeNow(long status) { return status == 429 || (status >= 500 && status < 600); }

Result<> download(const ByteSink& sink, const std::string& url, const ProgressFunc& progress, UpdateClient& client,
                  std::int64_t limit) {
    BodyCopy copy(sink, progress, limit);
    return copy.finish(client.get(url, copy));
}

Result<DownloadedFile> UpdateURL::DownloadToFile(const std::string& path, UpdateClient& client,
                                                 const DownloadOptions& options) const {
    // Not truncated: what the file holds is continued.
    UniqueFd file{::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0777)};
    if (!file) return systemFail("open", path, errno);
    FileDownload download(file.get(), path, options);
    const std::int64_t resumedFrom = TRY(download.run(client, text_));
    // The written file stays open for its reader through a second descriptor, so that what it
    // reads is this file whatever happens to the path; closing the first reports the writes
    // that some file systems fail only then.
    UniqueFd reading{::dup(file.get())};
    if (!reading) return systemFail("dup", path, errno);
    TRY(closeWritten(std::move(file), path));
    if (::lseek(reading.get(), 0, SEEK_SET) != 0) return systemFail("lseek", path, errno);
    return DownloadedFile{std::move(reading), resumedFrom};
}

Result<std::string> UpdateURL::DownloadToPayload(UpdateClient& client, ErrorStatus errorStatus) const {
    return downloadToMemory(text_, client, errorStatus);
}

Result<std::string> UpdateURL::DownloadSignature(UpdateClient& client) const {
    return downloadToMemory(text_ + ".gpg?" + unixNanoseconds(), client, ErrorStatus::Unavailable);
}

}  // namespace zorvik
