#include "update/payload_download.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "base/quote.hpp"
#include "base/run_log.hpp"
#include "base/temporary_path.hpp"
#include "http/update_client.hpp"
#include "platform/single_instance_lock.hpp"
#include "update/download_check.hpp"
#include "update/pin_failures.hpp"
#include "update/update_source.hpp"
#include "update/update_step.hpp"

namespace zorvik {
namespace {

// Another process of the player's could change the file between its check and its install;
// most such changes alter its size.
Result<> expectSize(const UniqueFd& file, std::int64_t checked, const std::string& path) {
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) return systemFail("fstat", path, errno);
    if (status.st_size != checked)
        return fail(fmt::format("download changed after its signature check: {}", escapedControls(path)));
    return {};
}

}  // namespace

PayloadDownload::PayloadDownload(const UpdateStep& step, const UpdateSource& source)
    : step_(step),
      source_(source),
      keep_(source.lock->IsHeld()),
      path_(keep_ ? keptDownloadOf(step.Dst, step.fileSignature) : temporaryPathOf(step.Dst)) {
    if (!keep_) removal_.emplace(path_);
}

Result<VerifiedPayload> PayloadDownload::fetch(const DownloadOptions& watch) {
    return source_.mirrors.fetch(step_.Src, fmt::format("install {}: payload", step_.Dst), source_.log,
                                 [&](const UpdateURL& url) { return fetchFrom(url, watch); });
}

HostResult<VerifiedPayload> PayloadDownload::fetchFrom(const UpdateURL& url, const DownloadOptions& watch) {
    // One byte past a pinned size tells a longer body from an exact one.
    const std::int64_t limit = step_.Size ? std::min(*step_.Size + 1, maxBodyBytes) : maxBodyBytes;
    const UpdateURL payload = url.WithSuffix(step_.fileSignature.Suffix());
    for (bool droppedKept = false;; droppedKept = true) {
        DownloadCheck check(step_.fileSignature, source_.trusted);
        DownloadedFile downloaded = TRY(payload.DownloadToFile(path_, *source_.client,
                                                            {.progress = watch.progress,
                                                             .written =
                                                                 [&](std::int64_t offset, std::string_view bytes) {
                                                                     check.written(offset, bytes);
                                                                     if (watch.written) watch.written(offset, bytes);
                                                                 },
                                                             .limit = limit,
                                                             .stop = watch.stop}));
        Result<> verified = verify(check, downloaded);
        if (verified) {
            if (downloaded.resumedFrom > 0)
                source_.log.write(fmt::format("install {}: resumed from {} bytes", step_.Dst, downloaded.resumedFrom));
            if (keep_) removal_.emplace(path_);
            return VerifiedPayload{std::move(downloaded.file), check.checked()};
        }
        // Bytes that fail a check would fail it again at every start: a bad splice costs one
        // download, never an install.
        ::unlink(path_.c_str());
        if (downloaded.resumedFrom == 0 || droppedKept) return wrongBytes(std::unexpected(std::move(verified.error())));
        // The kept bytes are this program's own, perhaps from a hostile server of an earlier run:
        // they, not what this server sent, may be what failed, so the server gets one whole try.
        source_.log.write(fmt::format("install {}: kept bytes dropped: {} ({})", step_.Dst, downloaded.resumedFrom,
                                      verified.error().text));
    }
}

Result<> PayloadDownload::verify(DownloadCheck& check, const DownloadedFile& downloaded) const {
    const Result<> signatureHolds = check.finish();
    // A body of another length than the pinned one fails its signature too (a longer one is cut
    // one byte past the size): the length names the fault.
    TRY(expectPinnedSize(step_.Src, step_.Size, check.checked()));
    if (!signatureHolds) return signatureHolds;
    return expectSize(downloaded.file, check.checked(), path_);
}

}  // namespace zorvik
