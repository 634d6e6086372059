#include "base/quote.hpp"

#include <cstdio>

namespace zorvik {
namespace {

// Length of the well-formed UTF-8 sequence at the start of text (no overlong forms, no
// surrogates, nothing above U+10FFFF), or 0.
std::size_t utf8Length(std::string_view text) {
    // The text must not be empty, as its first byte is read before any size check.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
    else return 0;
    // The narrower ranges refuse what the lead byte alone lets through: overlong forms after E0
    // and F0, surrogates after ED (ED A0 80 would be U+D800), and values above U+10FFFF after F4.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
    if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    return length;
}

std::string escaped(const char* format, unsigned value) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// Whether " and \ are escaped too, as they are between quotes.
enum class Quotes { Escaped, Kept };

std::string asciiEscape(char c, Quotes quotes) {
    if (quotes == Quotes::Escaped && (c == '"' || c == '\\')) return std::string{'\\', c};
    switch (c) {
        case '\a':
            return "\\a";
        case '\b':
            return "\\b";
        case '\f':
            return "\\f";
        case '\n':
            return "\\n";
        case '\r':
            return "\\r";
        case '\t':
            return "\\t";
        case '\v':
            return "\\v";
    }
    if (c < 0x20 || c == 0x7F) return escaped("\\x%02x", static_cast<unsigned char>(c));
    return std::string(1, c);
}

std::string escapedText(std::string_view text, Quotes quotes) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const std::string_view rest = text.substr(i);
        const std::size_t length = utf8Length(rest);
        const auto second = length == 2 ? static_cast<unsigned char>(rest[1]) : 0;
        if (length == 0) out += escaped("\\x%02x", static_cast<unsigned char>(rest[0]));
        else if (length == 1) out += asciiEscape(rest[0], quotes);
        else if (rest[0] == '\xC2' && second < 0xA0) out += escaped("\\u%04x", second);  // C1
        else out += rest.substr(0, length);
        i += length == 0 ? 1 : length;
    }
    return out;
}

}  // namespace

std::string escapedControls(std::string_view text) { return escapedText(text, Quotes::Kept); }

std::string quoted(std::string_view text) { return '"' + escapedText(text, Quotes::Escaped) + '"'; }

}  // namespace zorvik
