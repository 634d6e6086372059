#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

namespace zorvik::test {

// Writes tar archives by hand, for the hostile and unusual forms that no tool makes.
class TarBuilder {
public:
    struct Header {
        char type = '0';
        std::string name;
        std::string content;
        std::string link;
        uint32_t mode = 0644;
        std::string prefix;  // USTAR's folders before the name
    };

    TarBuilder& add(const Header& header) {
        std::string block(512, '\0');
        put(block, 0, header.name, 100);
        put(block, 100, octal(header.mode, 8), 8);
        put(block, 108, octal(0, 8), 8);
        put(block, 116, octal(0, 8), 8);
        put(block, 124, octal(header.content.size(), 12), 12);
        put(block, 136, octal(0, 12), 12);
        block[156] = header.type;
        put(block, 157, header.link, 100);
        block.replace(257, 8,
                      std::string("ustar\0"
                                  "00",
                                  8));
        put(block, 345, header.prefix, 155);
        sealChecksum(block);
        bytes += block + padded(header.content);
        return *this;
    }
    TarBuilder& file(const std::string& name, const std::string& content, uint32_t mode = 0644) {
        return add({'0', name, content, "", mode});
    }
    TarBuilder& dir(const std::string& name) { return add({'5', name}); }
    TarBuilder& link(char type, const std::string& name, const std::string& target) {
        return add({type, name, "", target});
    }
    TarBuilder& pax(char type, const std::string& records) { return add({type, "PaxHeaders/x", records}); }
    TarBuilder& raw(const std::string& more) {
        bytes += more;
        return *this;
    }
    TarBuilder& end() { return raw(std::string(1024, '\0')); }

    // A PAX record, its length counting itself.
    static std::string record(const std::string& key, const std::string& value) {
        const std::string body = " " + key + "=" + value + "\n";
        size_t length = body.size() + 1;
        while (std::to_string(length).size() + body.size() != length) ++length;
        return std::to_string(length) + body;
    }

    // The archive with its first header's size field replaced (12 bytes, octal or base-256).
    static std::string withSizeField(std::string archive, const std::string& field) {
        archive.replace(124, 12, field);
        std::string block = archive.substr(0, 512);
        sealChecksum(block);
        return archive.replace(0, 512, block);
    }

    static void sealChecksum(std::string& block) {
        block.replace(148, 8, 8, ' ');
        unsigned sum = 0;
        for (size_t i = 0; i < 512; ++i) sum += static_cast<unsigned char>(block[i]);
        put(block, 148, octal(sum, 7), 7);
    }

    std::string bytes;

private:
    static std::string octal(uint64_t value, size_t width) {
        char text[32];
        std::snprintf(text, sizeof text, "%0*llo", static_cast<int>(width - 1), static_cast<unsigned long long>(value));
        return text;
    }
    static void put(std::string& block, size_t offset, const std::string& value, size_t length) {
        block.replace(offset, std::min(value.size(), length), value.substr(0, length));
    }
    static std::string padded(const std::string& content) {
        return content + std::string((512 - content.size() % 512) % 512, '\0');
    }
};

}  // namespace zorvik::test
