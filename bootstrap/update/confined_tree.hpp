#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

#include "archive/folder_chain.hpp"
#include "base/error.hpp"
#include "base/unique_fd.hpp"

namespace zorvik {

// An installed destination whose entries are reached without following a symbolic link: each
// folder on the way to an entry is opened one component at a time, refusing links, so that
// neither a link a release installed nor one the player made carries a change outside. Entries
// are named by their path below the destination, as the file index names them.
class ConfinedTree {
public:
    // The destination, which must be a folder itself, not a link to one; the system's failure.
    static Result<ConfinedTree> open(const std::string& destination);
    // The same destination with folders of its own, for another thread; the system's failure.
    Result<ConfinedTree> sibling() const;

    // The full path of an entry, for failures and for removing a whole folder.
    std::string pathOf(std::string_view relative) const;
    // An archive member's name as a path below the destination, cleaned as the unpacker cleans it;
    // none for a name that leaves the destination or is the destination itself.
    std::optional<std::string> relativeOf(std::string_view name) const;
    // The entry's own status (a link's, not its target's); none when it, or a folder on its way,
    // is missing or is not a folder.
    std::optional<struct stat> status(std::string_view relative);
    // The folder holding the entry, open until the next call or forget; fails when a folder on the way is
    // missing, not a folder, or a link.
    Result<int> parentOf(std::string_view relative);
    // The folder (not the destination itself), open; fails as parentOf does.
    Result<UniqueFd> openFolder(std::string_view relative) const;
    // Drops the folders held open: one may have been removed.
    void forget();

    // The entry's name inside its folder.
    static std::string leafOf(std::string_view relative);

private:
    ConfinedTree(std::string base, UniqueFd fd)
        : base_(std::move(base)), baseFd_(std::move(fd)), folders_(baseFd_.get()) {}

    std::string base_;
    UniqueFd baseFd_;
    // Entries come in archive order: the last one's folder and those above it stay open.
    FolderChain folders_;
};

}  // namespace zorvik
