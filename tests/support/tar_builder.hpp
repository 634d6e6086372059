/*
 * Assembles a tar archive in memory as one growing string. Each add() appends a header block,
 * sealed with its checksum, and the content padded to whole blocks; the shorter calls build on it,
 * can be chained, and end() appends the closing zero blocks. Names, types and sizes are not
 * checked, so a test can form archives that a normal tool would refuse to write. withSizeField
 * alters a finished archive and seals its first header again.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "archive/tar_format.hpp"

namespace zorvik::test {

// Writes tar archives by hand, for the hostile and unusual forms that no tool makes.
class TarBuilder {
public:
    // The calls below fill this by position, so the order of the members matters.
    struct Header {
        char type = tar::regularFile;
        std::string name;
        std::string content;
        std::string link;
        uint32_t mode = 0644;
        std::string prefix;  // USTAR's folders before the name
    };

    TarBuilder& add(const Header& header) {
        std::string block(tar::blockSize, '\0');
        put(block, tar::header.name, header.name);
        putNumber(block, tar::header.mode, header.mode);
        putNumber(block, tar::header.uid, 0);
        putNumber(block, tar::header.gid, 0);
        putNumber(block, tar::header.size, header.content.size());
        putNumber(block, tar::header.mtime, 0);
        block[tar::header.type.offset] = header.type;
        put(block, tar::header.linkName, header.link);
        put(block, tar::header.magic, std::string(tar::ustarMagic));
        put(block, tar::header.version, std::string(tar::ustarVersion));
        put(block, tar::header.prefix, header.prefix);
        // The checksum covers the whole header block, so it comes after all other fields.
        sealChecksum(block);
        bytes += block + padded(header.content);
        return *this;
    }
    TarBuilder& file(const std::string& name, const std::string& content, uint32_t mode = 0644) {
        return add({tar::regularFile, name, content, "", mode});
    }
    TarBuilder& dir(const std::string& name) { return add({tar::directory, name}); }
    TarBuilder& link(char type, const std::string& name, const std::string& target) {
        return add({type, name, "", target});
    }
    TarBuilder& pax(char type, const std::string& records) { return add({type, "PaxHeaders/x", records}); }
    // Appends the bytes as they are, without header or padding, so what follows may start off a
    // block boundary.
    TarBuilder& raw(const std::string& more) {
        bytes += more;
        return *this;
    }
    // Two zero blocks mark the end of a tar archive; leave the call out for one that stops without
    // them.
    TarBuilder& end() { return raw(std::string(2 * tar::blockSize, '\0')); }

    // A PAX record, its length counting itself.
    static std::string record(const std::string& key, const std::string& value) {
        const std::string body = " " + key + "=" + value + "\n";
        // The length includes its own digits, so it grows until it fits. For path=ab the body has
        // 9 bytes: 10 fails, as 2 + 9 is 11, and 11 holds, giving "11 path=ab". For path=a the
        // first try, 9, already fits.
        size_t length = body.size() + 1;
        while (std::to_string(length).size() + body.size() != length) ++length;
        return std::to_string(length) + body;
    }

    // The archive with its first header's size field replaced (12 bytes, octal or base-256).
    static std::string withSizeField(std::string archive, const std::string& field) {
        // A field of another length than the one it replaces would shift everything behind it.
        archive.replace(tar::header.size.offset, tar::header.size.length, field);
        std::string block = archive.substr(0, tar::blockSize);
        sealChecksum(block);
        return archive.replace(0, tar::blockSize, block);
    }

    static void sealChecksum(std::string& block) {
        const tar::Field checksum = tar::header.checksum;
        // The tar format sums the header with the checksum field itself read as spaces, and with
        // bytes taken as unsigned.
        block.replace(checksum.offset, checksum.length, checksum.length, ' ');
        unsigned sum = 0;
        for (size_t i = 0; i < tar::blockSize; ++i) sum += static_cast<unsigned char>(block[i]);
        // Six digits, then two of the spaces that the sum counted.
        put(block, checksum, octal(sum, checksum.length - 2));
    }

    std::string bytes;

private:
    // Pads with leading zeros to at least the given digits: 0644 with 7 digits becomes "0000644".
    static std::string octal(uint64_t value, size_t digits) {
        char text[32];
        std::snprintf(text, sizeof text, "%0*llo", static_cast<int>(digits), static_cast<unsigned long long>(value));
        return text;
    }
    // Replaces as many bytes as it writes, so the block keeps its size. A longer value is cut to
    // the field; after a shorter one the field's old bytes remain.
    static void put(std::string& block, tar::Field field, const std::string& value) {
        block.replace(field.offset, std::min(value.size(), field.length), value.substr(0, field.length));
    }
    // Octal digits, then the NUL that ends the field.
    static void putNumber(std::string& block, tar::Field field, uint64_t value) {
        put(block, field, octal(value, field.length - 1));
    }
    // The outer remainder keeps content that already fills its blocks from gaining another: with
    // 512-byte blocks, 513 bytes get 511 zeros, 512 get none.
    static std::string padded(const std::string& content) {
        return content + std::string((tar::blockSize - content.size() % tar::blockSize) % tar::blockSize, '\0');
    }
};

}  // namespace zorvik::test
