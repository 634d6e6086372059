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
// `limit` in all. The file is continued with a range request, whose answer is taken only
// from a 206 that starts where the file ends and names the same total as earlier answers; a
// 416 whose total is the file's length says the file is whole already. Any other answer is the
// content, written over the file from its start, as a server without ranges sends it.
class FileDownload final : public BodyReceiver {
public:
    FileDownload(int fd, const std::string& path, const ProgressFunc& progress, const WrittenFunc& written,
                 std::int64_t limit);

    // Hands what the file holds to written, then fetches the rest; returns how many of the
    // file's bytes the first answer continued (0 when it started over). Fails with the
    // file-system failure with the path, or with the failure of the request that ended it.
    Result<std::int64_t> run(UpdateClient& client, const std::string& url);

private:
    void begin(const BodyStart& start) override;
    Next receive(std::string_view bytes) override;

    // Whether the answer to a request from `asked` continues the file, or says it is whole.
    bool continues(const BodyStart& start, std::int64_t asked) const;
    bool isWhole(const BodyStart& start, std::int64_t asked) const;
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
    // Bytes received, and those of them in the file; the rest wait to be written together.
    std::int64_t end_ = 0;
    std::int64_t flushed_ = 0;
    std::string pending_;
    // The whole body's length once an answer told it; -1 before or when unknown.
    std::int64_t total_ = -1;
    std::optional<std::int64_t> resumedFrom_;
    std::optional<DownloadCounter> counter_;
    bool whole_ = false;
    std::optional<Error> failure_;
};

}  // namespace zorvik
