/*
 * Sweeps the folder of each destination and unlinks leftover regular files last written before a
 * cutoff that depends on their name. One Sweep fixes the paths and both cutoffs at the start, and
 * each directory entry must then pass the name, destination and type tests before its time counts.
 * Errors are passed over, so a folder that does not open is skipped.
 */
#include "update/stale_downloads.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <limits>
#include <optional>

#include "base/path.hpp"
#include "base/temporary_path.hpp"
#include "base/unique_dir.hpp"
#include "update/update_step.hpp"

namespace zorvik {
namespace {

// Without a slash rfind gives npos, and npos + 1 wraps to 0: the whole path is the name.
std::string baseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Paths are compared as absolute, clean ones.
std::vector<std::string> absolutePaths(const std::vector<std::string>& paths) {
    std::vector<std::string> absolute;
    for (const std::string& path : paths)
        if (const Result<std::string> made = absolutePath(path)) absolute.push_back(*made);
    return absolute;
}

bool contains(const std::vector<std::string>& paths, const std::string& path) {
    return std::ranges::find(paths, path) != paths.end();
}

time_t before(std::chrono::milliseconds age) {
    // Rounded up, so that an age of 1500 ms counts as 2 s and no file goes too early.
    return ::time(nullptr) - std::chrono::ceil<std::chrono::seconds>(age).count();
}

// The names a run leaves beside one destination.
struct LeftNames {
    std::string dst;
    std::string signature;
};

struct Sweep {
    std::vector<std::string> destinations;
    std::vector<std::string> kept;
    time_t oldestTemporary;
    time_t oldestKept;

    // The time before which the file of this name in the folder is stale; none when the name is
    // not one that a run leaves there.
    std::optional<time_t> staleBefore(const LeftNames& left, const std::string& folder, const char* name) const {
        if (isTemporaryNameOf(name, left.dst) || isTemporaryNameOf(name, left.signature)) return oldestTemporary;
        if (!isKeptNameOf(name, left.dst)) return std::nullopt;
        // Another release's bytes are never continued.
        return contains(kept, joinPath({folder, name})) ? oldestKept : std::numeric_limits<time_t>::max();
    }

    // Two destinations in one folder have it read twice, each time for their own names.
    void beside(const std::string& dst) const {
        const std::string folder = dirName(dst);
        const LeftNames left{baseName(dst), baseName(signatureFileOf(dst))};
        const UniqueDir dir(::opendir(folder.c_str()));
        if (!dir) return;
        while (const dirent* entry = ::readdir(dir.get())) {
            const std::optional<time_t> oldest = staleBefore(left, folder, entry->d_name);
            struct stat status {};
            // The name is tested first, so unrelated files are not even examined. A symbolic link
            // is judged as itself, not by its target, and so is no regular file and stays.
            if (!oldest || contains(destinations, joinPath({folder, entry->d_name})) ||
                ::fstatat(::dirfd(dir.get()), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
                !S_ISREG(status.st_mode))
                continue;
            // A kept download of another signature has the largest time_t as its cutoff, so it
            // goes however new it is.
            if (status.st_mtime < *oldest) ::unlinkat(::dirfd(dir.get()), entry->d_name, 0);
        }
    }
};

}  // namespace

void removeStaleDownloads(const std::vector<std::string>& destinations, const std::vector<std::string>& kept,
                          std::chrono::milliseconds maxAge) {
    const Sweep sweep{absolutePaths(destinations), absolutePaths(kept), before(maxAge), before(keptDownloadMaxAge)};
    for (const std::string& dst : sweep.destinations) sweep.beside(dst);
}

}  // namespace zorvik
