// The tar reader on a raw stream, read whole and again seven bytes at a time: both readings must
// list the same entries, contents and failure. A listed entry holds no NUL in its names and
// exactly the content its size announces, in pieces no larger than the reader's buffer.
#include <string>
#include <vector>

#include "archive/tar_reader.hpp"
#include "fuzz_target.hpp"
#include "support/piece_reader.hpp"

namespace {

using namespace zorvik;

struct Listing {
    std::vector<std::string> entries;
    std::string failure;
    bool operator==(const Listing&) const = default;
};

std::uint64_t contentSize(const TarEntry& entry) { return tar::isHeaderOnly(entry.type) ? 0 : entry.size; }

Listing list(ByteReader& input) {
    TarReader reader(input);
    Listing listing;
    while (true) {
        const Result<std::optional<TarEntry>> entry = reader.next();
        if (!entry) {
            listing.failure = entry.error().text;
            return listing;
        }
        if (!*entry) return listing;
        const TarEntry& e = **entry;
        test::fuzzCheck(!e.name.contains('\0') && !e.linkName.contains('\0'), "names hold no NUL");
        std::string content;
        while (true) {
            const Result<std::span<const char>> piece = reader.readContent();
            if (!piece) {
                listing.failure = piece.error().text;
                return listing;
            }
            if (piece->empty()) break;
            test::fuzzCheck(piece->size() <= TarReader::bufferSize, "content pieces fit the reader's buffer");
            content.append(piece->data(), piece->size());
        }
        test::fuzzCheck(content.size() == contentSize(e), "an entry's content is as long as announced");
        listing.entries.push_back(std::string(1, e.type) + e.name + '\0' + e.linkName + '\0' + std::to_string(e.mode) +
                                  '\0' + content);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = test::fuzzInput(data, size);
    BytesReader whole(input);
    test::PieceReader pieces(input, 7);
    test::fuzzCheck(list(whole) == list(pieces), "the listing does not depend on how the stream arrives");
    return 0;
}
