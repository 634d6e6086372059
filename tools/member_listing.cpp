/*
 * Reads a tar stream once, front to back, and turns its members into index entries. For each
 * member, listMembers settles path and type first, then hashes a regular file's content from the
 * same reader, so the digest must be taken before the reader moves to the next member. The first
 * failure ends the listing, and no partial result is returned.
 */
#include "member_listing.hpp"

#include <fmt/core.h>
#include <openssl/evp.h>

#include "archive/tar_reader.hpp"
#include "base/hex.hpp"
#include "base/path.hpp"
#include "base/quote.hpp"
#include "openpgp/digest.hpp"

namespace zorvik {

namespace {

std::unexpected<Error> memberFail(std::string_view what, const TarEntry& member) {
    return fail(fmt::format("cannot be indexed: {}: {}", what, escapedControls(member.name)));
}

Result<IndexEntry::Type> typeOf(const TarEntry& member) {
    switch (member.type) {
        case tar::regularFile:
            return IndexEntry::Type::File;
        case tar::directory:
            return IndexEntry::Type::Directory;
        case tar::symbolicLink:
            return IndexEntry::Type::Link;
        case tar::hardLink:
            return memberFail("a hard link", member);
    }
    return memberFail(fmt::format("a member of type {}", static_cast<unsigned char>(member.type)), member);
}

// The member's path below the destination as the unpacker joins it to the destination's: a
// leading "/" stays below it, "." is the destination itself (empty here).
Result<std::string> placedPath(const TarEntry& member) {
    const std::size_t first = member.name.find_first_not_of('/');
    if (first == std::string::npos) return std::string();
    const std::string path = cleanPath(std::string_view(member.name).substr(first));
    if (path == ".") return std::string();
    // Only a whole ".." component is refused: "..data" passes, while "../x" fails.
    if (path == ".." || path.starts_with("../")) return memberFail("a path out of the destination", member);
    return path;
}

Result<std::string> contentDigest(TarReader& reader) {
    openpgp::Digest digest = TRY(openpgp::Digest::start(EVP_sha256()));
    while (true) {
        const std::span<const char> piece = TRY(reader.readContent());
        // An empty piece marks the end of the content, so an empty file gets the SHA-256 of no
        // bytes.
        if (piece.empty()) return hexOf(digest.finish());
        digest.update({piece.data(), piece.size()});
    }
}

}  // namespace

Result<MemberListing> listMembers(ByteReader& tar) {
    TarReader reader(tar);
    MemberListing listing;
    while (true) {
        const std::optional<TarEntry> member = TRY(reader.next());
        if (!member) {
            listing.end = reader.entryOffset();
            return listing;
        }
        // The type is checked before the skip below, so a hard link named "/" still fails. The
        // mask keeps only the permission bits: 04755 becomes 0755.
        IndexEntry entry{.path = TRY(placedPath(*member)), .type = TRY(typeOf(*member)), .mode = member->mode & 0777};
        if (entry.path.empty()) continue;
        if (entry.type == IndexEntry::Type::File) {
            entry.size = static_cast<std::int64_t>(member->size);
            entry.sha256 = TRY(contentDigest(reader));
        }
        if (entry.type == IndexEntry::Type::Link) entry.target = member->linkName;
        listing.members.push_back({std::move(entry), reader.entryOffset()});
    }
}

}  // namespace zorvik
