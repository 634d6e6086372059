#include "archive/unpack.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/core.h>
#include <cerrno>

#include "archive/folder_chain.hpp"
#include "archive/gzip_reader.hpp"
#include "archive/prefetch_reader.hpp"
#include "archive/remove_tree.hpp"
#include "archive/tar_format.hpp"
#include "archive/tar_reader.hpp"
#include "archive/zstd_reader.hpp"
#include "base/file_reader.hpp"
#include "base/file_system.hpp"
#include "base/path.hpp"
#include "base/quote.hpp"
#include "base/unique_fd.hpp"

namespace zorvik {

namespace {

constexpr mode_t directoryBits = 0777;
constexpr mode_t fileBitsMask = 0777;

bool isSymbolicLink(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

// Leaves an empty marked directory at the destination. Only a directory that carries the
// marker is emptied, the marker last and kept, so that a run killed halfway leaves the
// destination still owned by the next run. A link to a marked directory goes, not its target.
Result<> prepareDestination(const std::string& destination) {
    const std::string marker = joinPath({destination, markerName});
    if (checkDirExists(destination)) {
        if (!checkDirExists(marker)) return fail("unexpected path missing marker: " + escapedControls(destination));
        if (isSymbolicLink(destination)) {
            TRY(removeTree(destination));
            return makeDirectories(marker);
        }
        TRY(removeContentsExcept(destination, markerName));
        return removeContentsExcept(marker, "");
    } else if (checkFileExists(destination)) {
        return fail("unexpected path is a file: " + escapedControls(destination));
    }
    return makeDirectories(marker);
}

std::unexpected<Error> outsideFail(std::string_view entryPath, std::string_view base) {
    return fail(fmt::format("unexpected entry: {} path: {}", escapedControls(entryPath), escapedControls(base)));
}

// The unpacked tree beneath one base directory. Every rule that keeps entries inside it:
// - an entry's name is joined to the base and cleaned lexically; a leading "/" stays beneath
//   the base, and a path that leaves the base is refused;
// - a name or link target holding a NUL byte is refused;
// - a path equal to the base is skipped, whatever its type;
// - no symbolic link is followed while an entry is created, neither in its folders nor at its
//   own place, so a link entry cannot carry later entries outside; such an entry is refused;
// - folders are never created implicitly: the archive lists each before anything inside it.
class Destination {
public:
    static Result<Destination> open(const std::string& destination) {
        const std::string base = TRY(absolutePath(destination));
        UniqueFd fd(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd) return systemFail("open", base, errno);
        return Destination(base, std::move(fd));
    }

    Result<> unpack(TarReader& reader, const TarEntry& entry) {
        // The system calls take C strings: a NUL would cut a name short past the checks below.
        if (entry.name.contains('\0') || entry.linkName.contains('\0'))
            return fail("unexpected NUL in entry: " + quoted(entry.name) + " -> " + quoted(entry.linkName));
        const std::string path = joinPath({base_, entry.name});
        if (path == base_) return {};
        if (!path.starts_with(prefix_)) return outsideFail(path, base_);
        const std::string_view relative = std::string_view(path).substr(prefix_.size());
        switch (entry.type) {
            case tar::regularFile:
                return writeFile(reader, entry, path, relative);
            case tar::symbolicLink:
                return makeLink(entry, path, relative);
            case tar::directory:
                return makeDirectory(path, relative);
        }
        return fail(fmt::format("unexpected type: {} in {}", static_cast<unsigned char>(entry.type),
                                escapedControls(entry.name)));
    }

private:
    Destination(std::string base, UniqueFd fd)
        : base_(std::move(base)), prefix_(base_ + "/"), baseFd_(std::move(fd)), folders_(baseFd_.get()) {}

    Result<> writeFile(TarReader& reader, const TarEntry& entry, const std::string& path, std::string_view relative) {
        const int parent = TRY(openParent(path, relative, "open"));
        const std::string leaf(leafOf(relative));
        // Truncated: a name listed twice must not keep the tail of its first content.
        UniqueFd file(openat(parent, leaf.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                             entry.mode & fileBitsMask));
        if (!file) {
            const int reason = errno;
            return refusal({parent, leaf, reason}, path, "open");
        }
        while (true) {
            const std::span<const char> piece = TRY(reader.readContent());
            if (piece.empty()) break;
            TRY(writeAll(file.get(), {piece.data(), piece.size()}, path));
        }
        if (::close(file.release()) != 0) return systemFail("close", path, errno);
        return {};
    }

    Result<> makeLink(const TarEntry& entry, const std::string& path, std::string_view relative) {
        const int parent = TRY(openParent(path, relative, "symlink"));
        if (symlinkat(entry.linkName.c_str(), parent, std::string(leafOf(relative)).c_str()) != 0)
            return systemFail("symlink", path, errno);
        return {};
    }

    Result<> makeDirectory(const std::string& path, std::string_view relative) {
        const int parent = TRY(openParent(path, relative, "mkdir"));
        if (mkdirat(parent, std::string(leafOf(relative)).c_str(), directoryBits) != 0)
            return systemFail("mkdir", path, errno);
        return {};
    }

    // Why an entry could not be opened: a symbolic link in its way, which
    // would lead elsewhere, or the file system's reason.
    std::unexpected<Error> refusal(const FolderChain::Refusal& refused, const std::string& path,
                                   std::string_view operation) const {
        struct stat status {};
        if (fstatat(refused.folder, refused.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode))
            return outsideFail(path, base_);
        return systemFail(operation, path, refused.error);
    }

    static std::string_view leafOf(std::string_view relative) { return relative.substr(relative.rfind('/') + 1); }

    // The folder that holds the entry, reached without following links.
    Result<int> openParent(const std::string& path, std::string_view relative, std::string_view operation) {
        const size_t slash = relative.rfind('/');
        const auto folder = folders_.open(slash == std::string_view::npos ? "" : relative.substr(0, slash));
        if (!folder) return refusal(folder.error(), path, operation);
        return *folder;
    }

    std::string base_;
    std::string prefix_;
    UniqueFd baseFd_;
    FolderChain folders_;
};

}  // namespace

Result<> UnpackTar(ByteReader& stream, const std::string& destination) {
    TRY(prepareDestination(destination));
    Destination tree = TRY(Destination::open(destination));
    TarReader reader(stream);
    while (true) {
        const std::optional<TarEntry> entry = TRY(reader.next());
        if (!entry) return {};
        TRY(tree.unpack(reader, *entry));
    }
}

Result<> UnpackTarGz(ByteReader& stream, const std::string& destination) {
    const std::unique_ptr<GzipReader> gzip = TRY(GzipReader::open(stream));
    PrefetchReader decoded(*gzip);
    return UnpackTar(decoded, destination);
}

Result<> UnpackTarZst(ByteReader& stream, const std::string& destination) {
    ZstdReader zstd(stream);
    PrefetchReader decoded(zstd);
    return UnpackTar(decoded, destination);
}

Unpacker unpackerFor(std::string_view url) {
    if (url.ends_with(".tar.zst")) return UnpackTarZst;
    if (url.ends_with(".tar.gz")) return UnpackTarGz;
    if (url.ends_with(".tar")) return UnpackTar;
    return nullptr;
}

Result<> UnpackFile(Unpacker unpacker, const std::string& archivePath, const std::string& destination) {
    FileReader file = TRY(FileReader::open(archivePath));
    return unpacker(file, destination);
}

}  // namespace zorvik
