/*
 * Walks from the base descriptor to a folder one component at a time, starting from the deepest
 * descriptor of the previous walk that still lies on the new path.
 */
#include "archive/folder_chain.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

namespace zorvik {
namespace {

constexpr size_t maxOpenFolders = 64;

}  // namespace

std::expected<int, FolderChain::Refusal> FolderChain::open(std::string_view folder) {
    std::string_view rest = folder;
    size_t kept = 0;
    for (; kept < open_.size(); ++kept) {
        const std::string& name = open_[kept].name;
        // A held name has to end at a slash or at the path's end, so a held "a" does not match
        // "ab/c".
        if (!rest.starts_with(name) || (rest.size() > name.size() && rest[name.size()] != '/')) break;
        rest.remove_prefix(std::min(rest.size(), name.size() + 1));
    }
    open_.resize(kept);
    int at = kept > 0 ? open_.back().fd.get() : base_;
    while (!rest.empty()) {
        std::string component(rest.substr(0, rest.find('/')));
        rest.remove_prefix(std::min(rest.size(), component.size() + 1));
        UniqueFd next(openat(at, component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) return std::unexpected(Refusal{at, std::move(component), errno});
        at = next.get();
        if (open_.size() < maxOpenFolders) {
            open_.push_back({std::move(component), std::move(next)});
        } else {
            // With 64 folders held, the last entry grows, say from "x" to "x/y", and x's own
            // descriptor closes; a later "x/z" no longer matches it and reopens x from the entry
            // before.
            open_.back().name += "/" + component;
            open_.back().fd = std::move(next);
        }
    }
    return at;
}

}  // namespace zorvik
