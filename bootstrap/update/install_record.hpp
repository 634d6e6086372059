#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/file_index.hpp"
#include "base/error.hpp"

namespace zorvik {

class ConfinedTree;

// What an entry was on disk, from its own status: what a later start compares the disk with
// before it reads any content.
struct EntryStatus {
    char type = '-';  // 'f', 'd' or 'l'; '-' for nothing there, '?' for any other kind of file
    std::uint32_t mode = 0;
    std::int64_t size = 0;
    std::int64_t modified = 0;  // nanoseconds since 1970
    bool operator==(const EntryStatus&) const = default;
};
EntryStatus entryStatusOf(const std::optional<struct stat>& status);
// The status of each of the index's entries in the tree, in the index's order. Most of a check's
// time is the system's for each status, so a large tree is read by several threads, each with
// folders of its own; fails when a thread cannot have the tree.
Result<std::vector<EntryStatus>> entryStatusesOf(ConfinedTree& tree, const FileIndex& index);

// The SHA3-256 of an index's bytes in lower-case hexadecimal, as a step's index key pins it.
std::string fileIndexDigest(std::string_view indexBytes);

// What a destination installed from an index keeps in its marker folder, which every full
// unpack empties: the index's exact bytes, and the status of each of its entries right after
// the install, in the index's order, tied to the index by its digest.
struct KeptInstall {
    std::string indexBytes;
    std::string indexDigest;  // fileIndexDigest of the bytes
    FileIndex index;
    // None when the record is missing or belongs to another index: every entry is then hashed.
    std::optional<std::vector<EntryStatus>> installed;
    // The index of a change by frames cut short, whose entries may be in the tree too.
    std::optional<FileIndex> pending;
};

// The destination's kept install; none when it keeps no index. Fails when the index cannot be
// read or parsed, or the record cannot be read or is not one ("install record: ...").
Result<std::optional<KeptInstall>> readKeptInstall(const std::string& destination);
// Keeps the index a change by frames is about to install, put on disk before the change starts,
// so that a later start knows what one cut short may have left; the first failure.
Result<> keepPendingIndex(const std::string& destination, std::string_view indexBytes);
// Keeps the index's bytes and the status of each of its entries in the tree, both put on disk,
// and lets a pending index go; the first failure.
Result<> keepInstall(const std::string& destination, std::string_view indexBytes, const FileIndex& index,
                     ConfinedTree& tree);
// True when the destination keeps an index.
bool keepsIndex(const std::string& destination);

}  // namespace zorvik
