#include "archive/tar_reader.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "archive/tar_format.hpp"

namespace zorvik {

namespace {

// Extended headers and long names are held whole; real ones are a few hundred bytes.
constexpr uint64_t maxMetadataSize = 1 << 20;
// Sizes and lengths stay below 2^63 so that content plus padding cannot wrap.
constexpr uint64_t maxNumber = (uint64_t{1} << 63) - 1;

std::unexpected<Error> headerFail() { return fail("invalid tar header"); }

uint64_t paddingOf(uint64_t size) { return (tar::blockSize - size % tar::blockSize) % tar::blockSize; }

// A GNU long name, stored NUL-padded. A NUL before the padding stays in the name, which the
// entry then refuses.
std::string_view padded(std::string_view bytes) {
    const size_t last = bytes.find_last_not_of('\0');
    return bytes.substr(0, last == std::string_view::npos ? 0 : last + 1);
}

std::string_view fieldBytes(std::span<const char> block, tar::Field field) {
    return {block.data() + field.offset, field.length};
}

// A fixed header field ends at its first NUL, as every tar reader takes it; writers may leave
// bytes behind it.
std::string_view fieldText(std::span<const char> block, tar::Field field) {
    const std::string_view bytes = fieldBytes(block, field);
    return bytes.substr(0, bytes.find('\0'));
}

// A numeric field: octal text padded with spaces or NULs, or base-256 when the high bit of
// its first byte is set (negative values are refused).
Result<uint64_t> parseNumber(std::span<const char> block, tar::Field field) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(block.data() + field.offset);
    const size_t length = field.length;
    uint64_t value = 0;
    if (bytes[0] & 0x80) {
        if (bytes[0] == 0xff) return headerFail();
        value = bytes[0] & 0x7f;
        for (size_t i = 1; i < length; ++i) {
            if (value > maxNumber >> 8) return headerFail();
            value = value << 8 | bytes[i];
        }
        return value;
    }
    size_t i = 0;
    while (i < length && bytes[i] == ' ') ++i;
    for (; i < length && bytes[i] != ' ' && bytes[i] != 0; ++i) {
        if (bytes[i] < '0' || bytes[i] > '7') return headerFail();
        value = value << 3 | (bytes[i] - '0');
    }
    for (; i < length; ++i)
        if (bytes[i] != ' ' && bytes[i] != 0) return headerFail();
    return value;
}

// The stored sum counts the checksum field as spaces; old writers summed signed bytes.
Result<> checkChecksum(std::span<const char> block) {
    constexpr tar::Field checksum = tar::header.checksum;
    const uint64_t stored = TRY(parseNumber(block, checksum));
    int64_t unsignedSum = 0, signedSum = 0;
    for (size_t i = 0; i < tar::blockSize; ++i) {
        const bool inField = i >= checksum.offset && i < checksum.offset + checksum.length;
        unsignedSum += inField ? ' ' : static_cast<unsigned char>(block[i]);
        signedSum += inField ? ' ' : static_cast<signed char>(block[i]);
    }
    if (static_cast<int64_t>(stored) != unsignedSum && static_cast<int64_t>(stored) != signedSum)
        return fail("tar header checksum mismatch");
    return {};
}

Result<uint64_t> parseDecimal(std::string_view text) {
    if (text.empty() || text.size() > 19) return headerFail();
    uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return headerFail();
        value = value * 10 + (c - '0');
    }
    if (value > maxNumber) return headerFail();
    return value;
}

// What a PAX extended header says about the entry that follows it.
struct PaxOverrides {
    std::optional<std::string> path;
    std::optional<std::string> linkPath;
    std::optional<uint64_t> size;
};

// Records are "LENGTH KEY=VALUE\n", LENGTH counting the whole record.
Result<> parsePax(std::string_view records, PaxOverrides& overrides) {
    while (!records.empty()) {
        const size_t space = records.find(' ');
        if (space == std::string_view::npos) return headerFail();
        const uint64_t length = TRY(parseDecimal(records.substr(0, space)));
        if (length <= space + 1 || length > records.size() || records[length - 1] != '\n') return headerFail();
        const std::string_view record = records.substr(space + 1, length - space - 2);
        records.remove_prefix(length);
        const size_t equals = record.find('=');
        if (equals == std::string_view::npos) return headerFail();
        const std::string_view key = record.substr(0, equals);
        const std::string_view value = record.substr(equals + 1);
        if (key == tar::paxPathKey) overrides.path = std::string(value);
        else if (key == tar::paxLinkPathKey) overrides.linkPath = std::string(value);
        else if (key == tar::paxSizeKey) overrides.size = TRY(parseDecimal(value));
    }
    return {};
}

Result<TarEntry> parseHeader(std::span<const char> block) {
    TRY(checkChecksum(block));
    TarEntry entry;
    entry.type = block[tar::header.type.offset];
    entry.name = fieldText(block, tar::header.name);
    const std::string_view prefix = fieldText(block, tar::header.prefix);
    if (fieldBytes(block, tar::header.magic) == tar::ustarMagic && !prefix.empty())
        entry.name = std::string(prefix) + "/" + entry.name;
    entry.mode = static_cast<uint32_t>(TRY(parseNumber(block, tar::header.mode)) & 07777);
    entry.size = TRY(parseNumber(block, tar::header.size));
    entry.linkName = fieldText(block, tar::header.linkName);
    return entry;
}

bool isZero(std::span<const char> block) {
    return std::all_of(block.begin(), block.end(), [](char c) { return c == 0; });
}

}  // namespace

Result<std::optional<TarEntry>> TarReader::next() {
    PaxOverrides pax;
    std::optional<std::string> longName, longLink;
    TRY(skipContent());
    entryOffset_ = consumed_ - (end_ - begin_);
    while (true) {
        TRY(skipContent());
        const std::optional<Block> block = TRY(readBlock());
        const bool metadataPending = pax.path || pax.linkPath || pax.size || longName || longLink;
        if (!block || isZero(*block)) {
            if (block) {
                const std::optional<Block> second = TRY(readBlock());
                if (second && !isZero(*second)) return headerFail();
            }
            if (metadataPending) return headerFail();
            return std::nullopt;
        }
        TarEntry entry = TRY(parseHeader(*block));
        startContent(entry);
        switch (entry.type) {
            case tar::paxExtended:
                TRY(parsePax(TRY(readWholeContent(maxMetadataSize)), pax));
                continue;
            case tar::gnuLongName:
                longName = padded(TRY(readWholeContent(maxMetadataSize)));
                continue;
            case tar::gnuLongLink:
                longLink = padded(TRY(readWholeContent(maxMetadataSize)));
                continue;
        }
        if (longName) entry.name = *longName;
        if (longLink) entry.linkName = *longLink;
        if (pax.path) entry.name = *pax.path;
        if (pax.linkPath) entry.linkName = *pax.linkPath;
        if (pax.size) entry.size = *pax.size;
        // A NUL would cut the name short at the system call, past the checks made on the whole.
        if (entry.name.contains('\0') || entry.linkName.contains('\0')) return headerFail();
        // An old folder carries no content whatever its size says: both GNU tar and bsdtar
        // extract the block after its header as the next header.
        if (entry.type == tar::oldFile) entry.type = entry.name.ends_with('/') ? tar::directory : tar::regularFile;
        startContent(entry);
        return entry;
    }
}

void TarReader::startContent(const TarEntry& entry) {
    contentLeft_ = tar::isHeaderOnly(entry.type) ? 0 : entry.size;
    paddingLeft_ = paddingOf(contentLeft_);
}

Result<std::span<const char>> TarReader::readContent() {
    if (contentLeft_ == 0) return std::span<const char>();
    if (begin_ == end_) {
        // The rest of the content comes straight from the input, without a copy where the input
        // holds it in memory already (a decoder's read-ahead).
        const size_t wanted = static_cast<size_t>(std::min<uint64_t>(contentLeft_, SIZE_MAX));
        const std::span<const char> piece = TRY(input_.readView(wanted, buffer_));
        if (piece.empty()) return unexpectedEof();
        consumed_ += piece.size();
        contentLeft_ -= piece.size();
        return piece;
    }
    const size_t take = static_cast<size_t>(std::min<uint64_t>(end_ - begin_, contentLeft_));
    const std::span<const char> piece(buffer_.data() + begin_, take);
    begin_ += take;
    contentLeft_ -= take;
    return piece;
}

Result<std::optional<TarReader::Block>> TarReader::readBlock() {
    while (end_ - begin_ < tar::blockSize) {
        if (begin_ > 0) {
            std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
            end_ -= begin_;
            begin_ = 0;
        }
        const size_t count = TRY(input_.read(buffer_.data() + end_, buffer_.size() - end_));
        if (count == 0) {
            if (end_ == 0) return std::nullopt;
            return unexpectedEof();
        }
        consumed_ += count;
        end_ += count;
    }
    Block block;
    std::memcpy(block.data(), buffer_.data() + begin_, tar::blockSize);
    begin_ += tar::blockSize;
    return block;
}

Result<std::string> TarReader::readWholeContent(uint64_t limit) {
    if (contentLeft_ > limit) return headerFail();
    std::string content;
    while (true) {
        const std::span<const char> piece = TRY(readContent());
        if (piece.empty()) return content;
        content.append(piece.data(), piece.size());
    }
}

Result<> TarReader::skipContent() {
    uint64_t left = contentLeft_ + paddingLeft_;
    contentLeft_ = paddingLeft_ = 0;
    while (left > 0) {
        if (begin_ == end_ && TRY(fill()) == 0) return unexpectedEof();
        const size_t take = static_cast<size_t>(std::min<uint64_t>(end_ - begin_, left));
        begin_ += take;
        left -= take;
    }
    return {};
}

// Refills the empty buffer; returns the count read, 0 at the end of the input.
Result<size_t> TarReader::fill() {
    begin_ = 0;
    end_ = TRY(input_.read(buffer_.data(), buffer_.size()));
    consumed_ += end_;
    return end_;
}

}  // namespace zorvik
