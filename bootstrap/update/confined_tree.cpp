/*
 * Reaches entries below one destination folder through descriptors instead of full paths, so a
 * link on the way makes the open fail. Lookups split an entry into its folder, opened through the
 * chain of folders kept open, and its leaf name, used relative to that folder. Full paths are
 * built only for messages and callers.
 */
#include "update/confined_tree.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

#include "base/path.hpp"

namespace zorvik {

Result<ConfinedTree> ConfinedTree::open(const std::string& destination) {
    const std::string base = TRY(absolutePath(destination));
    // O_NOFOLLOW refuses a link only as the last component; links higher up in the destination's
    // path are still followed.
    UniqueFd fd(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return systemFail("open", base, errno);
    return ConfinedTree(base, std::move(fd));
}

Result<ConfinedTree> ConfinedTree::sibling() const {
    UniqueFd fd(fcntl(baseFd_.get(), F_DUPFD_CLOEXEC, 0));
    if (!fd) return systemFail("dup", base_, errno);
    return ConfinedTree(base_, std::move(fd));
}

std::string ConfinedTree::pathOf(std::string_view relative) const { return joinPath({base_, relative}); }

std::optional<std::string> ConfinedTree::relativeOf(std::string_view name) const {
    const std::string path = joinPath({base_, name});
    // The added slash keeps neighbours out: below "/opt/app", neither "/opt/apple/x" nor
    // "/opt/app" itself passes.
    if (!path.starts_with(base_ + "/")) return std::nullopt;
    return path.substr(base_.size() + 1);
}

std::string ConfinedTree::leafOf(std::string_view relative) {
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is kept.
    return std::string(relative.substr(relative.rfind('/') + 1));
}

std::optional<struct stat> ConfinedTree::status(std::string_view relative) {
    const Result<int> parent = parentOf(relative);
    if (!parent) return std::nullopt;
    struct stat status {};
    if (fstatat(*parent, leafOf(relative).c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return status;
}

Result<int> ConfinedTree::parentOf(std::string_view relative) {
    const size_t slash = relative.rfind('/');
    const std::string_view folder = slash == std::string_view::npos ? "" : relative.substr(0, slash);
    const auto opened = folders_.open(folder);
    if (!opened) return systemFail("open", pathOf(folder), opened.error().error);
    return *opened;
}

Result<UniqueFd> ConfinedTree::openFolder(std::string_view relative) const {
    UniqueFd at;
    for (std::string_view rest = relative; !rest.empty();) {
        const std::string component(rest.substr(0, rest.find('/')));
        // The last component has no slash after it: for "bin/x" this removes 4 characters, then
        // min(1, 2) = 1.
        rest.remove_prefix(std::min(rest.size(), component.size() + 1));
        UniqueFd next(
            openat(at ? at.get() : baseFd_.get(), component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) return systemFail("open", pathOf(relative), errno);
        // The parent is closed only here, after openat has used it.
        at = std::move(next);
    }
    return at;
}

void ConfinedTree::forget() { folders_.clear(); }

}  // namespace zorvik
