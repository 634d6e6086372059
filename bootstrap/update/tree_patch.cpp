#include "update/tree_patch.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <span>
#include <unordered_map>

#include "archive/remove_tree.hpp"
#include "archive/tar_format.hpp"
#include "archive/tar_reader.hpp"
#include "archive/zstd_reader.hpp"
#include "base/file_reader.hpp"
#include "base/file_slice_reader.hpp"
#include "base/file_system.hpp"
#include "base/hex.hpp"
#include "base/path.hpp"
#include "base/quote.hpp"
#include "base/temporary_path.hpp"
#include "openpgp/digest.hpp"
#include "update/confined_tree.hpp"

namespace zorvik {
namespace {

constexpr mode_t directoryBits = 0777;
constexpr mode_t fileBits = 0777;

// The next piece of a file's content; empty at its end.
using NextPiece = std::function<Result<std::span<const char>>()>;

// Removes the entry, a folder only when empty; nothing there is fine.
Result<> removeEntry(ConfinedTree& tree, const std::string& relative) {
    const std::optional<struct stat> status = tree.status(relative);
    if (!status) return {};
    const int folder = TRY(tree.parentOf(relative));
    const bool isFolder = S_ISDIR(status->st_mode);
    if (unlinkat(folder, ConfinedTree::leafOf(relative).c_str(), isFolder ? AT_REMOVEDIR : 0) == 0) {
        if (isFolder) tree.forget();
        return {};
    }
    if (errno == ENOENT || (isFolder && (errno == ENOTEMPTY || errno == EEXIST))) return {};
    return systemFail(isFolder ? "rmdir" : "unlink", tree.pathOf(relative), errno);
}

// Clears the entry's place of what a rename cannot replace: a folder where something else goes
// (with all in it, as a full install would), something else where a folder goes.
Result<> clearPlace(ConfinedTree& tree, const IndexEntry& entry) {
    const std::optional<struct stat> status = tree.status(entry.path);
    if (!status || S_ISDIR(status->st_mode) == (entry.type == IndexEntry::Type::Directory)) return {};
    if (S_ISDIR(status->st_mode)) {
        tree.forget();
        return removeTree(tree.pathOf(entry.path));
    }
    const int folder = TRY(tree.parentOf(entry.path));
    if (unlinkat(folder, ConfinedTree::leafOf(entry.path).c_str(), 0) != 0 && errno != ENOENT)
        return systemFail("unlink", tree.pathOf(entry.path), errno);
    return {};
}

Result<> makeFolder(ConfinedTree& tree, const IndexEntry& entry) {
    TRY(clearPlace(tree, entry));
    const int folder = TRY(tree.parentOf(entry.path));
    if (mkdirat(folder, ConfinedTree::leafOf(entry.path).c_str(), directoryBits) != 0)
        return systemFail("mkdir", tree.pathOf(entry.path), errno);
    return {};
}

// Renames the temporary entry onto the entry's place, or removes it.
Result<> putInPlace(ConfinedTree& tree, int folder, const std::string& temporary, const IndexEntry& entry) {
    if (renameat(folder, temporary.c_str(), folder, ConfinedTree::leafOf(entry.path).c_str()) == 0) return {};
    const int reason = errno;
    unlinkat(folder, temporary.c_str(), 0);
    return systemFail("rename", tree.pathOf(entry.path), reason);
}

Result<> makeLink(ConfinedTree& tree, const IndexEntry& entry) {
    TRY(clearPlace(tree, entry));
    const int folder = TRY(tree.parentOf(entry.path));
    const std::string temporary = temporaryPathOf(ConfinedTree::leafOf(entry.path));
    if (symlinkat(entry.target.c_str(), folder, temporary.c_str()) != 0)
        return systemFail("symlink", tree.pathOf(entry.path), errno);
    return putInPlace(tree, folder, temporary, entry);
}

// Writes the content to a temporary file beside the entry's place, created with the entry's
// mode as the unpacker creates it, and renames it into place once its length and SHA-256 are
// the index's.
Result<> putFile(ConfinedTree& tree, const IndexEntry& entry, const NextPiece& next) {
    TRY(clearPlace(tree, entry));
    const int folder = TRY(tree.parentOf(entry.path));
    const std::string temporary = temporaryPathOf(ConfinedTree::leafOf(entry.path));
    const std::string path = tree.pathOf(entry.path);
    UniqueFd file(
        openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, entry.mode & fileBits));
    if (!file) return systemFail("open", path, errno);
    Result<> written = [&]() -> Result<> {
        openpgp::Digest digest = TRY(openpgp::Digest::start(EVP_sha256()));
        std::int64_t size = 0;
        while (true) {
            const std::span<const char> piece = TRY(next());
            if (piece.empty()) break;
            TRY(writeAll(file.get(), {piece.data(), piece.size()}, path));
            digest.update({piece.data(), piece.size()});
            size += std::ssize(piece);
        }
        TRY(closeWritten(std::move(file), path));
        if (size != entry.size || hexOf(digest.finish()) != entry.sha256)
            return fail(fmt::format("content differs from the file index: {}", escapedControls(entry.path)));
        return {};
    }();
    if (!written) {
        unlinkat(folder, temporary.c_str(), 0);
        return written;
    }
    return putInPlace(tree, folder, temporary, entry);
}

// A file whose content is right, written anew so that its mode is what the unpacker gives it.
Result<> copyFile(ConfinedTree& tree, const IndexEntry& entry) {
    const int folder = TRY(tree.parentOf(entry.path));
    const std::string path = tree.pathOf(entry.path);
    UniqueFd fd(openat(folder, ConfinedTree::leafOf(entry.path).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return systemFail("open", path, errno);
    FileReader source(std::move(fd), path);
    std::vector<char> buffer(TarReader::bufferSize);
    return putFile(tree, entry, [&]() -> Result<std::span<const char>> {
        const size_t count = TRY(source.read(buffer.data(), buffer.size()));
        return std::span<const char>(buffer.data(), count);
    });
}

// Writes the files of one frame that are still to be written, and forgets them.
Result<> writeFrame(ConfinedTree& tree, const ByteRange& frame, int frames, const std::string& framesPath,
                    std::unordered_map<std::string, const IndexEntry*>& pending) {
    FileSliceReader slice(frames, frame.offset, frame.length, framesPath);
    ZstdReader zstd(slice);
    TarReader reader(zstd);
    while (const std::optional<TarEntry> member = TRY(reader.next())) {
        const std::optional<std::string> relative = tree.relativeOf(member->name);
        const auto wanted = relative ? pending.find(*relative) : pending.end();
        if (wanted == pending.end() || member->type != tar::regularFile) continue;
        TRY(putFile(tree, *wanted->second, [&] { return reader.readContent(); }));
        pending.erase(wanted);
    }
    return {};
}

}  // namespace

Result<> applyTreeChanges(ConfinedTree& tree, const TreeChanges& changes, int frames, const std::string& framesPath) {
    for (const std::string& removal : changes.removals) TRY(removeEntry(tree, removal));
    for (const IndexEntry* folder : changes.folders) TRY(makeFolder(tree, *folder));
    for (const IndexEntry* link : changes.links) TRY(makeLink(tree, *link));
    for (const IndexEntry* copy : changes.copies) TRY(copyFile(tree, *copy));
    std::unordered_map<std::string, const IndexEntry*> pending;
    for (const IndexEntry* fetch : changes.fetches) pending.emplace(fetch->path, fetch);
    for (const ByteRange& frame : changes.frames()) TRY(writeFrame(tree, frame, frames, framesPath, pending));
    for (const IndexEntry* fetch : changes.fetches)
        if (pending.contains(fetch->path))
            return fail(fmt::format("frame lacks a file of the file index: {}", escapedControls(fetch->path)));
    return {};
}

}  // namespace zorvik
