#include "update/frame_update.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cerrno>
#include <functional>

#include "archive/file_index.hpp"
#include "base/file_system.hpp"
#include "base/quote.hpp"
#include "base/remove_on_exit.hpp"
#include "base/run_log.hpp"
#include "base/temporary_path.hpp"
#include "http/range_download.hpp"
#include "platform/flush_installed.hpp"
#include "update/confined_tree.hpp"
#include "update/install_record.hpp"
#include "update/mirrors.hpp"
#include "update/tree_changes.hpp"
#include "update/tree_patch.hpp"
#include "update/update_source.hpp"

namespace zorvik {
namespace {

// Fetches the frames the changes need into a temporary file beside the destination, at their
// offsets in the payload; then, once beforeApply succeeded, changes the tree, puts it on disk and
// keeps the index and the record of what is installed. The bytes fetched; the first failure.
Result<std::int64_t> patchTree(const UpdateStep& step, const UpdateSource& source, ConfinedTree& tree,
                               const TreeChanges& changes, const FileIndex& index, std::string_view indexBytes,
                               const std::function<Result<>()>& beforeApply) {
    const std::string framesPath = temporaryPathOf(step.Dst);
    const RemoveOnExit removal(framesPath);
    UniqueFd frames(::open(framesPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!frames) return systemFail("open", framesPath, errno);
    const std::vector<ByteRange> ranges = changes.frames();
    std::int64_t fetched = 0;
    if (!ranges.empty())
        fetched = TRY(
            DownloadRanges(*source.client, step.Src + step.fileSignature.Suffix(), ranges, frames.get(), framesPath));
    TRY(beforeApply());
    TRY(keepPendingIndex(step.Dst, indexBytes));
    TRY(applyTreeChanges(tree, changes, frames.get(), framesPath));
    TRY(flushInstalled(step.Dst));
    TRY(keepInstall(step.Dst, indexBytes, index, tree));
    return fetched;
}

}  // namespace

Result<std::string> fetchFileIndex(const UpdateStep& step, const UpdateSource& source) {
    const std::string src = step.Src + ".index";
    const auto fetch = [&](const UpdateURL& url) -> HostResult<std::string> {
        std::string bytes =
            TRY(url.WithSuffix("?" + step.Index).DownloadToPayload(*source.client, ErrorStatus::Unavailable));
        if (fileIndexDigest(bytes) != step.Index)
            return wrongBytes(fail(fmt::format("file index does not match the manifest: {}", escapedControls(src))));
        return bytes;
    };
    return source.mirrors.fetch(src, fmt::format("install {}: index", step.Dst), source.log, fetch);
}

Result<bool> updateByFrames(const UpdateStep& step, const UpdateSource& source, const BeforeChange& beforeChange) {
    std::optional<KeptInstall> kept = TRY(readKeptInstall(step.Dst));
    if (!kept) return false;
    const std::string indexBytes = TRY(fetchFileIndex(step, source));
    const FileIndex index = TRY(parseFileIndex(indexBytes));
    ConfinedTree tree = TRY(ConfinedTree::open(step.Dst));
    const TreeChanges changes = TRY(compareTree(tree, index, &*kept));
    // The changes name the new index's entries alone: the old one goes before the frames come.
    kept.reset();
    const std::int64_t needed = changes.frameBytes();
    if (needed * 2 >= index.payloadSize) {
        source.log.write(fmt::format("install {}: frames of {} of {} bytes changed, the whole payload is fetched",
                                     step.Dst, needed, index.payloadSize));
        return false;
    }
    const std::string signatureFile = signatureFileOf(step.Dst);
    const std::int64_t fetched = TRY(patchTree(step, source, tree, changes, index, indexBytes, [&]() -> Result<> {
        if (beforeChange) TRY(beforeChange(Change::Install));
        // As for a full install: without a record, a patch cut short is completed at the next start.
        return removeDurably(signatureFile);
    }));
    TRY(writeFileDurably(signatureFile, step.fileSignature.bytes));
    source.log.write(fmt::format("install {}: {} frames, {} bytes of {} ({} entries changed)", step.Dst,
                                 changes.frames().size(), fetched, index.payloadSize, changes.paths().size()));
    return true;
}

Result<> repairByFrames(const UpdateStep& step, const UpdateSource& source) {
    std::optional<KeptInstall> kept = TRY(readKeptInstall(step.Dst));
    if (!kept || kept->indexDigest != step.Index) {
        // Kept by no full install that reached its end: every file is hashed against the served index.
        std::string bytes = TRY(fetchFileIndex(step, source));
        FileIndex index = TRY(parseFileIndex(bytes));
        kept = KeptInstall{std::move(bytes), step.Index, std::move(index), std::nullopt};
    }
    ConfinedTree tree = TRY(ConfinedTree::open(step.Dst));
    const TreeChanges changes = TRY(compareTree(tree, kept->index, &*kept));
    if (changes.empty()) return {};
    const std::int64_t fetched =
        TRY(patchTree(step, source, tree, changes, kept->index, kept->indexBytes, [] -> Result<> { return {}; }));
    std::vector<std::string> paths;
    for (const std::string& path : changes.paths()) paths.push_back(escapedControls(path));
    source.log.write(fmt::format("install {}: repaired: {} ({} bytes)", step.Dst, fmt::join(paths, ", "), fetched));
    return {};
}

Result<> keepFileIndex(const UpdateStep& step, const UpdateSource& source) {
    const std::string indexBytes = TRY(fetchFileIndex(step, source));
    const FileIndex index = TRY(parseFileIndex(indexBytes));
    ConfinedTree tree = TRY(ConfinedTree::open(step.Dst));
    return keepInstall(step.Dst, indexBytes, index, tree);
}

}  // namespace zorvik
