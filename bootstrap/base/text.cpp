#include "base/text.hpp"

#include <strings.h>

namespace zorvik {

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string shortened(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return std::string(text);
    // A character has at most three continuation bytes: a longer run (text that is not UTF-8)
    // is cut inside, not taken back to the start.
    const auto continues = [&](std::size_t at) { return (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80; };
    std::size_t end = maxBytes;
    for (int back = 0; back < 3 && end > 0 && continues(end); ++back) --end;
    return std::string(text.substr(0, end)) + "...";
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    // The size check keeps strncasecmp within the text, which need not end in a NUL.
    return text.size() >= prefix.size() && strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

}  // namespace zorvik
