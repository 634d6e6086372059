#pragma once

#include <string>
#include <vector>

#include "archive/file_index.hpp"
#include "base/error.hpp"
#include "http/range_download.hpp"
#include "update/install_record.hpp"

namespace zorvik {

class ConfinedTree;

// What must change at a destination for it to hold an index's tree, each entry in index order.
struct TreeChanges {
    // Entries the kept or the pending index has and the index not, a folder after what it holds.
    std::vector<std::string> removals;
    std::vector<const IndexEntry*> folders;  // folders missing, or where something else is
    std::vector<const IndexEntry*> links;    // links missing, or not with their target
    std::vector<const IndexEntry*> copies;   // files with their content but perhaps not their mode
    std::vector<const IndexEntry*> fetches;  // files whose content must come from their frames

    bool empty() const;
    // The frames that hold the fetched files, each once, in payload order.
    std::vector<ByteRange> frames() const;
    // Their bytes together.
    std::int64_t frameBytes() const;
    // The paths of everything changed or removed, in the order above.
    std::vector<std::string> paths() const;
};

// Compares the tree with the index. An entry whose status is the one recorded when the kept
// index installed the same content is taken as right; any other file of the right size is hashed.
// A file's mode on disk depends on the umask it was written under, so it counts as right when
// the kept index had the same mode and the disk still holds the recorded one: otherwise it is
// copied in place under the umask, as the unpacker would write it. Fails for an entry in the
// marker folder, or with the failure to read a file.
Result<TreeChanges> compareTree(ConfinedTree& tree, const FileIndex& wanted, const KeptInstall* kept);

}  // namespace zorvik
