#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/unique_fd.hpp"

namespace zorvik {

// The folders on the way to the last entry reached below a base folder, each opened one
// component at a time without following a symbolic link, and kept open from the base down:
// archives list a folder's entries together and its subfolders right after it, so the next
// entry's folder is mostly one of them or one below them, reached without opening its ancestors
// again. Past a depth only the deepest folder stays open, so that deep trees leave descriptors
// for the rest of the process.
class FolderChain {
public:
    explicit FolderChain(int base) : base_(base) {}

    // Why a folder could not be opened: the folder it was looked for in (open until the next
    // call), its name there, and the system's reason.
    struct Refusal {
        int folder = -1;
        std::string name;
        int error = 0;
    };

    // The folder at its path below the base ("" for the base itself), open until the next call.
    std::expected<int, Refusal> open(std::string_view folder);
    // Drops the folders held open: one may have been removed.
    void clear() { open_.clear(); }

private:
    struct OpenFolder {
        std::string name;  // its path below the folder before it
        UniqueFd fd;
    };

    int base_;
    std::vector<OpenFolder> open_;
};

}  // namespace zorvik
