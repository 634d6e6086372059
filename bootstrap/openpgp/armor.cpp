/*
 * Turns armored text into the bytes it carries. decodeArmor looks for a begin line and hands the
 * same Lines cursor to skipHeaders and then decodeBody, so each step starts where the one before
 * it stopped and nothing is read twice. decodeBody joins the body lines and decodes them only at
 * the end line, where it also compares the checksum if one was given.
 */
#include "openpgp/armor.hpp"

#include <array>
#include <optional>

#include "base/quote.hpp"
#include "base/text.hpp"
#include "openpgp/failures.hpp"

namespace zorvik::openpgp {
namespace {

constexpr std::string_view beginPrefix = "-----BEGIN ";
constexpr std::string_view endPrefix = "-----END ";
constexpr std::string_view dashes = "-----";
constexpr std::size_t maxBodyLine = 96;

// Splits text into lines without their LF; a line never includes the terminator.
class Lines {
public:
    explicit Lines(std::string_view text) : rest_(text) {}
    std::optional<std::string_view> next() {
        // Text ending in LF yields no empty last line, while an empty line in between comes out as
        // an empty view, which skipHeaders needs to see.
        if (rest_.empty()) return std::nullopt;
        const std::size_t end = rest_.find('\n');
        const std::string_view line = rest_.substr(0, end);
        rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
        return line;
    }

private:
    std::string_view rest_;
};

std::string_view withoutCr(std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
}

int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Strict base64: full quartets, '=' padding only at the very end.
std::optional<std::string> decodeBase64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    // At most two '=' count as padding; a third stays in the loop below, where base64Value refuses
    // it.
    std::size_t padding = 0;
    while (padding < 2 && text.size() > padding && text[text.size() - 1 - padding] == '=') ++padding;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < text.size() - padding; ++i) {
        const int value = base64Value(text[i]);
        if (value < 0) return std::nullopt;
        bits = bits << 6 | static_cast<std::uint32_t>(value);
        if (i % 4 == 3) {
            out += static_cast<char>(bits >> 16);
            out += static_cast<char>(bits >> 8);
            out += static_cast<char>(bits);
            bits = 0;
        }
    }
    // Three characters leave 18 bits, of which the upper 16 are data: "TWE=" gives "Ma". Two leave
    // 12 with 8 of data: "TQ==" gives "M".
    if (padding == 1) {
        out += static_cast<char>(bits >> 10);
        out += static_cast<char>(bits >> 2);
    } else if (padding == 2) {
        out += static_cast<char>(bits >> 4);
    }
    return out;
}

// The type named by a "-----BEGIN TYPE-----" line, if the line is one.
std::optional<std::string_view> beginType(std::string_view line) {
    line = trimmed(line);
    if (!line.starts_with(beginPrefix)) return std::nullopt;
    line.remove_prefix(beginPrefix.size());
    const std::size_t close = line.rfind(dashes);
    if (close == std::string_view::npos) return std::nullopt;
    return line.substr(0, close);
}

// How skipHeaders left the cursor: Read at the first body line, Malformed just after the offending
// line, where the search for a begin line goes on, Ended at the end of the text.
enum class Headers { Read, Malformed, Ended };

// Header lines "key: value" up to the first empty line; their content is not used. The value
// may be empty: the ": " is looked for before trimming, which would take its space.
Headers skipHeaders(Lines& lines) {
    while (const auto line = lines.next()) {
        if (trimmed(*line).empty()) return Headers::Read;
        if (!line->contains(": ")) return Headers::Malformed;
    }
    return Headers::Ended;
}

Result<std::string> decodeBody(Lines& lines) {
    std::string base64;
    std::optional<std::string_view> checksum;
    while (const auto next = lines.next()) {
        const std::string_view line = withoutCr(*next);
        // Tested before the checks below, since the end line is the one line allowed after a
        // checksum.
        if (line.starts_with(endPrefix)) {
            // Decoded as a whole, because a quartet may run across two lines.
            const auto body = decodeBase64(base64);
            if (!body) return invalidData("armor invalid");
            if (checksum) {
                const auto stored = decodeBase64(checksum->substr(1));
                if (!stored || stored->size() != 3) return invalidData("armor invalid");
                const std::uint32_t want = std::uint32_t(std::uint8_t((*stored)[0])) << 16 |
                                           std::uint32_t(std::uint8_t((*stored)[1])) << 8 | std::uint8_t((*stored)[2]);
                if (armorChecksum(*body) != want) return invalidData("armor invalid");
            }
            return *body;
        }
        // The checksum line, if any, stands right before the end line.
        if (checksum || line.size() > maxBodyLine) return invalidData("armor invalid");
        if (line.size() == 5 && line[0] == '=') {
            checksum = line;
        } else {
            base64 += line;
        }
    }
    return invalidData("armor invalid");
}

}  // namespace

std::uint32_t armorChecksum(std::string_view bytes) {
    constexpr std::uint32_t init = 0xB704CE;
    constexpr std::uint32_t poly = 0x1864CFB;
    std::uint32_t crc = init;
    for (const char c : bytes) {
        crc ^= std::uint32_t(std::uint8_t(c)) << 16;
        for (int bit = 0; bit < 8; ++bit) {
            crc <<= 1;
            // The register holds 24 bits. A bit shifted out to position 24 is cleared by the
            // polynomial's own top bit, so crc is below 0x1000000 again after each round.
            if (crc & 0x1000000) crc ^= poly;
        }
    }
    return crc & 0xFFFFFF;
}

Result<std::string> decodeArmor(std::string_view text, std::string_view type) {
    Lines lines(text);
    while (const auto line = lines.next()) {
        const auto found = beginType(*line);
        if (!found) continue;
        const Headers headers = skipHeaders(lines);
        if (headers == Headers::Ended) break;
        if (headers == Headers::Malformed) continue;
        // The type is compared only after the headers, so a malformed block of another type is
        // passed over; the first well-formed one decides, and a later match is not looked for.
        if (*found != type) {
            return invalidArgument("expected '" + std::string(type) + "', got: " + escapedControls(*found));
        }
        return decodeBody(lines);
    }
    return endOfInput();
}

}  // namespace zorvik::openpgp
