#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/file_index.hpp"
#include "base/byte_reader.hpp"

namespace zorvik {

// A tar stream's members as a file index lists them, with where each begins in the stream.
struct MemberListing {
    struct Member {
        IndexEntry entry;  // without its frame
        std::uint64_t offset = 0;
    };
    std::vector<Member> members;
    std::uint64_t end = 0;  // where the end-of-archive blocks begin, or the stream ends without them
};

// Reads the tar stream through, hashing each file's content. Members the unpacker skips (the
// destination itself) are left out. Fails with the reader's failure, or names a member that an
// index cannot describe as the unpacker would place it: one of another type than file, folder
// or symbolic link (a hard link, a device), or one whose path leaves the destination.
Result<MemberListing> listMembers(ByteReader& tar);

}  // namespace zorvik
