#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "http/download_counter.hpp"
#include "http/update_client.hpp"
#include "http/update_url.hpp"

namespace zorvik {

// A request that ends early (connection lost, overall limit reached) is continued from where
// it stopped while each brings at least this many new bytes; one that brings fewer fails as it
// would have, so a stalled or dripping server still ends the download.
inline constexpr std::int64_t minContinuedBytes = 1 << 20;

// Fetches a URL into a file whose bytes, if any, are taken as the body's first ones, at most
// the options' limit in all. The file is continued with a range request, whose answer is taken
// only from a 206 that starts where the file ends and names the same total as earlier answers; a
// 416 whose total is at most the file's length says the file holds all there is (its check
// judges bytes beyond). A 200 is the content, written over the file from its start, and the rest
// of the download asks without ranges, as from a server that has none. Any other answer to a
// range request fails the download and leaves the file as it was: an error page the server sends
// for a while must not cost the bytes already fetched.
class FileDownload final : public BodyReceiver {
public:
    FileDownload(int fd, const std::string& path, const DownloadOptions& options);

    // Hands what the file holds to the options' written, then fetches the rest; returns how
    // many of the file's bytes it held before (0 when it started over). Fails with the
    // file-system failure with the path, with the failure of the request that ended it, with
    // "answer does not continue the download: status N" (as the server unavailable for 429 and
    // 5xx), with "download stopped" once the options' stop is set, or, once the requests together
    // brought twice the limit, with "download received more than twice its limit: N bytes".
    Result<std::int64_t> run(UpdateClient& client, const std::string& url);

private:
    void begin(const BodyStart& start) override;
    Next receive(std::string_view bytes) override;

    // Whether the answer to a range request continues the file, or says it is whole.
    bool continues(const BodyStart& start) const;
    bool isWhole(const BodyStart& start) const;
    void track(std::int64_t elapsed);
    Result<> handOverKept() const;
    Result<> startOver();
    Result<> add(std::string_view bytes);
    Result<> flush();
    Result<> write(std::string_view bytes);

    int fd_;
    const std::string& path_;
    const ProgressFunc& progress_;
    const WrittenFunc& written_;
    const std::int64_t limit_;
    const std::atomic<bool>* stop_;
    // Of every request together: servers that start the body over, each time a little further,
    // would otherwise make one download last for days.
    const std::int64_t budget_;
    std::int64_t received_ = 0;
    // Where the current request asked the body to start; 0 is no range request.
    std::int64_t asked_ = 0;
    bool rangesRefused_ = false;
    // Bytes received, and those of them in the file; the rest wait to be written together.
    std::int64_t end_ = 0;
    std::int64_t flushed_ = 0;
    std::string pending_;
    // The whole body's length once an answer told it; -1 before or when unknown.
    std::int64_t total_ = -1;
    std::int64_t resumedFrom_ = 0;
    std::optional<DownloadCounter> counter_;
    bool whole_ = false;
    std::optional<Error> failure_;
};

}  // namespace zorvik
