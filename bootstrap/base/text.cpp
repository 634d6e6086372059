/*
 * Small text helpers that work on views without copying.
 */
#include "base/text.hpp"

#include <strings.h>

namespace zorvik {

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    // The size check keeps strncasecmp within the text, which need not end in a NUL.
    return text.size() >= prefix.size() && strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

}  // namespace zorvik
