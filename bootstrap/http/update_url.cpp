#include "http/update_url.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <optional>

#include "base/file_system.hpp"
#include "base/unique_fd.hpp"

namespace zorvik {
namespace {

constexpr std::int64_t maxBodyBytes = 1'000'000'000;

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
    BodyCopy(const ByteSink& sink, const ProgressFunc& progress) : sink_(sink), progress_(progress) {}

    void begin(std::int64_t announcedLength) override {
        if (!progress_) return;
        if (announcedLength == 0) progress_(1.0);
        if (announcedLength > 0) counter_ = DownloadCounter{0, announcedLength, progress_};
        unknownLength_ = announcedLength < 0;
    }

    Next receive(std::string_view bytes) override {
        const std::int64_t room = maxBodyBytes - copied_;
        if (static_cast<std::int64_t>(bytes.size()) > room) bytes = bytes.substr(0, room);
        copied_ += static_cast<std::int64_t>(bytes.size());
        if (counter_) counter_->delivered(static_cast<std::int64_t>(bytes.size()));
        if (auto written = sink_(bytes); !written) {
            failure_ = std::move(written.error());
            return Next::Stop;
        }
        return copied_ < maxBodyBytes ? Next::Continue : Next::Stop;
    }

    Result<> finish(Result<> fetched) const {
        if (failure_) return std::unexpected(*failure_);
        if (fetched && unknownLength_) progress_(1.0);
        return fetched;
    }

private:
    const ByteSink& sink_;
    const ProgressFunc& progress_;
    std::optional<DownloadCounter> counter_;
    bool unknownLength_ = false;
    std::int64_t copied_ = 0;
    std::optional<Error> failure_;
};

}  // namespace

Result<> download(const ByteSink& sink, const std::string& url, const ProgressFunc& progress, UpdateClient& client) {
    BodyCopy copy(sink, progress);
    return copy.finish(client.get(url, copy));
}

Result<> UpdateURL::DownloadToFile(const std::string& path, const ProgressFunc& progress, UpdateClient& client,
                                   const WrittenFunc& written) const {
    // Truncated, so that an older, longer file leaves no tail behind the new body.
    const UniqueFd file{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0777)};
    if (!file) return systemFail("open", path, errno);
    const auto sink = [&](std::string_view bytes) -> Result<> {
        TRY(writeAll(file.get(), bytes, path));
        if (written) written(bytes);
        return {};
    };
    return download(sink, text_, progress, client);
}

Result<std::string> UpdateURL::DownloadToPayload(UpdateClient& client) const {
    std::string body;
    TRY(download(
        [&](std::string_view bytes) -> Result<> {
            body.append(bytes);
            return {};
        },
        text_, {}, client));
    return body;
}

Result<std::string> UpdateURL::DownloadSignature(UpdateClient& client) const {
    return WithSuffix(".gpg?" + unixNanoseconds()).DownloadToPayload(client);
}

}  // namespace zorvik
