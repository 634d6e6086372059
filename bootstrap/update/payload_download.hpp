#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "base/remove_on_exit.hpp"
#include "base/unique_fd.hpp"
#include "http/update_url.hpp"
#include "update/mirrors.hpp"

namespace zorvik {

class DownloadCheck;
struct UpdateSource;
struct UpdateStep;

// A payload whose signature held over its file, which has exactly the bytes checked.
struct VerifiedPayload {
    UniqueFd file;  // open for reading from the start
    std::int64_t size = 0;
};

// The download of an install step's payload into one file, and its checks. The file is kept for
// a later run while this run holds the lock, under a name tied to the signature, and is otherwise
// temporary: after a launch has released the lock, another start may install the same payload at
// the same time. This object removes a temporary file on every way out, and a kept one once its
// payload has been verified (an install that renamed the file leaves nothing to remove).
class PayloadDownload {
public:
    // The step's payload as its fetched signature names it; the step and the source outlive this.
    PayloadDownload(const UpdateStep& step, const UpdateSource& source);

    // Where the payload is written.
    const std::string& path() const { return path_; }
    // Downloads the payload into the file, continuing the bytes it holds, no further than one
    // byte past a pinned size, and checks its signature over the whole file; bytes it held that
    // fail the check are dropped and the payload fetched once more from its start. When its
    // server fails for the network, answers 429 or 5xx or serves bytes that fail the checks, each
    // of the source's mirrors is asked in turn, continuing the same file. The watch's progress,
    // written (after the check has seen the piece) and stop are those of the download. Returns
    // the file open for reading, and its size. The download's failure (the bytes stay for the
    // next request), or the check's, a length other than the pinned one, or a file whose size is
    // no longer what was checked (the file is then removed); the server's when no mirror did
    // better.
    Result<VerifiedPayload> fetch(const DownloadOptions& watch = {});

private:
    // The same from one host: the payload at the URL, followed by the signature's digest.
    HostResult<VerifiedPayload> fetchFrom(const UpdateURL& url, const DownloadOptions& watch);
    // The signature, the pinned size and the file's size, over what one download wrote.
    Result<> verify(DownloadCheck& check, const DownloadedFile& downloaded) const;

    const UpdateStep& step_;
    const UpdateSource& source_;
    const bool keep_;
    const std::string path_;
    std::optional<RemoveOnExit> removal_;
};

}  // namespace zorvik
