#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "base/error.hpp"
#include "http/byte_range.hpp"
#include "http/update_client.hpp"

namespace zorvik {

// Who watches a ranges download; by default nobody.
struct RangeDownloadOptions {
    // Told the bytes in the file so far, after each piece, from one thread at a time.
    std::function<void(std::int64_t)> progress;
    // Once set, each request ends at its next piece of body and the download fails with
    // "download stopped".
    const std::atomic<bool>* stop = nullptr;
};

// Downloads each range of the resource at the URL into the file at the same offsets, leaving
// the bytes between them as they are (a hole in a new file). Ranges that touch or overlap are
// asked for in one request; up to client.parallelRequests() requests run at once, on threads of
// their own. Returns the bytes fetched. Fails, not as a network failure and without reading the
// rest of the body, when an answer is not a 206 of exactly the range asked ("GET url: answer is
// not the range asked (bytes FIRST-LAST, status N)"), and when its body is shorter or longer
// than that ("GET url: body is not the range asked (bytes FIRST-LAST)"); with the failure of a
// request (network failures among them), of a write (the path names the file), or "download
// stopped". After a failure the file holds some of the bytes.
Result<std::int64_t> DownloadRanges(UpdateClient& client, const std::string& url, std::span<const ByteRange> ranges,
                                    int fd, const std::string& path, const RangeDownloadOptions& options = {});

}  // namespace zorvik
