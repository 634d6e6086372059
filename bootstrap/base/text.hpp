#pragma once

#include <charconv>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik {

// The text without white space at either end (space, tab, CR, LF, vertical tab, form feed): the
// blanks and the line ending around the content of a header line or an armored line. Other
// control bytes stay.
std::string_view trimmed(std::string_view text);

// The text, or when it is longer than maxBytes its start, cut before a UTF-8 character and
// followed by "...".
std::string shortened(std::string_view text, std::size_t maxBytes);

// Whether the text begins with the prefix, ASCII letters compared regardless of case.
bool startsWithNoCase(std::string_view text, std::string_view prefix);

// The whole text as a decimal number, digits only (no sign, no blanks); none when it is empty,
// holds anything else or does not fit the type.
template <typename Number>
std::optional<Number> decimalOf(std::string_view text) {
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace zorvik
