#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/unique_fd.hpp"
#include "http/download_counter.hpp"
#include "http/update_client.hpp"

namespace zorvik {

// Sees each piece of a file once it is in the file, in the file's order, with its offset: a
// piece at 0 after others means the download started the file over, and they no longer count
// (the piece is empty when the file was started over and nothing followed yet).
using WrittenFunc = std::function<void(std::int64_t offset, std::string_view bytes)>;

// A downloaded file open for reading from its start, and how many of its bytes were kept from
// before this download (0 when it fetched them all, also after starting the file over).
struct DownloadedFile {
    UniqueFd file;
    std::int64_t resumedFrom = 0;
};

// The most bytes of a body that a download delivers; the rest is left unread, without failure.
inline constexpr std::int64_t maxBodyBytes = 1'000'000'000;

// Who watches a file download and how much of the body it takes; by default nobody, the most.
struct DownloadOptions {
    // Told the fraction of the body in the file as it grows.
    ProgressFunc progress;
    // Sees each piece of the file, the kept ones first.
    WrittenFunc written;
    // The most bytes the file takes; the rest of the body is left unread, without failure.
    std::int64_t limit = maxBodyBytes;
    // Once set, the download ends at its next piece of body with "download stopped"; a request
    // that receives nothing still ends only at its own limits.
    const std::atomic<bool>* stop = nullptr;
};

// How a download fails once its options' stop is set.
inline std::unexpected<Error> downloadStopped() { return fail("download stopped"); }

// What an answer with status 429 or 5xx is to a download into memory: its body, or the server
// saying it cannot serve now.
enum class ErrorStatus { Content, Unavailable };

// A CDN whose origin is down, or a server that limits its rate, answers 429 or 5xx for a while.
bool cannotServeNow(long status);

// A URL held as text; every operation fetches exactly this text with GET.
class UpdateURL {
public:
    explicit UpdateURL(std::string text) : text_(std::move(text)) {}

    // This text followed by the suffix, byte for byte.
    UpdateURL WithSuffix(const std::string& suffix) const { return UpdateURL(text_ + suffix); }

    // Fetches the body into the file (created 0777 as masked), at most the options' limit of
    // it, taking the bytes it already holds as the body's first and continuing them with range
    // requests (see FileDownload): a caller names files so that they only ever hold this URL's
    // bytes. Fails with the file-system failure when the file cannot be opened (before any
    // request), read, written or closed, or with the failure of the request that ended it; the
    // file then keeps what was written.
    Result<DownloadedFile> DownloadToFile(const std::string& path, UpdateClient& client = sharedUpdateClient(),
                                          const DownloadOptions& options = {}) const;
    // The whole body, at most maxMemoryBodyBytes of it, or the request's failure; with
    // ErrorStatus::Unavailable, "GET url: status N" as DownloadSignature fails.
    Result<std::string> DownloadToPayload(UpdateClient& client = sharedUpdateClient(),
                                          ErrorStatus errorStatus = ErrorStatus::Content) const;
    // The body at this URL followed by ".gpg?" and the Unix time in nanoseconds; fails as
    // download does, or, not as a network failure but as the server unavailable, with
    // "GET url: status N" when the answer's status is 429 or 5xx. Any other status's body is
    // the signature, to be checked.
    Result<std::string> DownloadSignature(UpdateClient& client = sharedUpdateClient()) const;

private:
    std::string text_;
};

inline UpdateURL NewUpdateURL(std::string text) { return UpdateURL(std::move(text)); }

// Takes the bytes of a body; a failure stops the download and is returned by it.
using ByteSink = std::function<Result<>(std::string_view)>;

// The same for a body held in memory (the manifest, a signature): a hostile server could
// otherwise make the program hold a gigabyte. A cut body then fails its signature check.
inline constexpr std::int64_t maxMemoryBodyBytes = 16 << 20;

// Fetches the URL into the sink, at most `limit` bytes of it (the rest is left unread without
// failure), reporting progress when a callback is given.
Result<> download(const ByteSink& sink, const std::string& url, const ProgressFunc& progress,
                  UpdateClient& client = sharedUpdateClient(), std::int64_t limit = maxBodyBytes);

}  // namespace zorvik
