#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace zorvik {

// One member of an indexed payload, as the unpacker places it.
struct IndexEntry {
    enum class Type : char { File = 'f', Directory = 'd', Link = 'l' };

    // Relative to the destination and cleaned as the unpacker cleans it: never empty, ".",
    // absolute or leading out of the destination.
    std::string path;
    Type type = Type::File;
    std::uint32_t mode = 0;  // the member's permission bits (& 0777)
    std::int64_t size = 0;   // content length; 0 for folders and links
    std::string sha256;      // lower-case hex SHA-256 of the content; empty for folders and links
    std::string target;      // a link's target; empty otherwise
    // The Zstandard frame holding the member with its extension headers, in bytes of the payload.
    // It starts at a tar header and may hold the members beside it too.
    std::int64_t frameOffset = 0;
    std::int64_t frameLength = 0;

    bool operator==(const IndexEntry&) const = default;
};

struct FileIndex {
    std::int64_t payloadSize = 0;     // the whole payload's length
    std::vector<IndexEntry> entries;  // in archive order; each path once

    bool operator==(const FileIndex&) const = default;
};

// The index in its text. Strict: fails with "file index: ..." for a text that formatFileIndex
// would not have written, for a frame outside the payload or before the previous one, for a
// path listed twice, unsafe (see IndexEntry::path) or inside something that is not a folder
// listed before it, and for a link without a target.
Result<FileIndex> parseFileIndex(std::string_view text);

// The text of the index, which parseFileIndex reads back unchanged.
std::string formatFileIndex(const FileIndex& index);

}  // namespace zorvik
