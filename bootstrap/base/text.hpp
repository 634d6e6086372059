#pragma once

#include <string_view>

namespace zorvik {

// The text without white space at either end (space, tab, CR, LF, vertical tab, form feed): the
// blanks and the line ending around the content of a header line or an armored line. Other
// control bytes stay.
std::string_view trimmed(std::string_view text);

// Whether the text begins with the prefix, ASCII letters compared regardless of case.
bool startsWithNoCase(std::string_view text, std::string_view prefix);

}  // namespace zorvik
