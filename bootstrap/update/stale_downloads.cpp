/*
 * Makes the destinations absolute, then scans the folder of each and unlinks old temporaries of
 * the destination or its signature file. One cutoff time serves all scans, and each scan gets the
 * whole destination list so that it can spare the others.
 */
#include "update/stale_downloads.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

#include "base/path.hpp"
#include "base/temporary_path.hpp"
#include "base/unique_dir.hpp"
#include "update/update_step.hpp"

namespace zorvik {
namespace {

// Without a slash, rfind gives npos, which plus 1 wraps to 0, so the whole path is the name.
std::string baseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Destinations are compared as absolute, clean paths.
void removeStaleBeside(const std::string& dst, const std::vector<std::string>& destinations, time_t oldest) {
    const std::string folder = dirName(dst);
    const std::string dstName = baseName(dst);
    const std::string signatureName = baseName(signatureFileOf(dst));
    const auto isLeftBy = [&](std::string_view name) {
        return isTemporaryNameOf(name, dstName) || isTemporaryNameOf(name, signatureName);
    };
    const UniqueDir dir(::opendir(folder.c_str()));
    if (!dir) return;
    // A destination's own name may look like a temporary of its neighbour, so the name pattern
    // alone cannot decide.
    const auto isDestination = [&](const char* name) {
        return std::ranges::find(destinations, joinPath({folder, name})) != destinations.end();
    };
    while (const dirent* entry = ::readdir(dir.get())) {
        struct stat status {};
        // The name checks come first, so only candidates are statted. Links are not followed and
        // fail the regular-file test, so they stay.
        if (!isLeftBy(entry->d_name) || isDestination(entry->d_name) ||
            ::fstatat(::dirfd(dir.get()), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode))
            continue;
        if (status.st_mtime < oldest) ::unlinkat(::dirfd(dir.get()), entry->d_name, 0);
    }
}

}  // namespace

void removeStaleDownloads(const std::vector<std::string>& destinations, std::chrono::milliseconds maxAge) {
    // Rounds the age up to whole seconds, which errs towards keeping files: 1500 ms counts as 2 s.
    const time_t oldest = ::time(nullptr) - std::chrono::ceil<std::chrono::seconds>(maxAge).count();
    std::vector<std::string> absolute;
    for (const std::string& dst : destinations)
        if (const Result<std::string> path = absolutePath(dst)) absolute.push_back(*path);
    for (const std::string& dst : absolute) removeStaleBeside(dst, absolute, oldest);
}

}  // namespace zorvik
