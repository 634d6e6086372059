// Outside text made safe to show: control characters escaped, alone or between quotes.
#include "base/quote.hpp"

#include <gtest/gtest.h>

namespace zorvik {
namespace {

using namespace std::string_view_literals;

TEST(EscapedControls, WritesEveryControlCharacterAsAnEscape) {
    struct Case {
        const char* name;
        // A text holding NUL needs the sv suffix, since a view built from a plain literal ends at
        // the first NUL. Literals are split after \x9b because a hex escape would otherwise take
        // the digits 31 as its own.
        std::string_view text;
        std::string_view escaped;  // by escapedControls
        std::string_view quoted;   // by quoted
    } const cases[] = {
        {"printable ASCII and UTF-8 stay", "h\xc3\xa9llo \xe2\x80\x94 \xf0\x9f\x99\x82",
         "h\xc3\xa9llo \xe2\x80\x94 \xf0\x9f\x99\x82", "\"h\xc3\xa9llo \xe2\x80\x94 \xf0\x9f\x99\x82\""},
        {"quotes and backslashes are escaped between quotes only", "a\"b\\c", "a\"b\\c", "\"a\\\"b\\\\c\""},
        {"an erased line and a colour", "\x1b[2K\x1b[31mred", "\\x1b[2K\\x1b[31mred", "\"\\x1b[2K\\x1b[31mred\""},
        {"a window title", "\x1b]0;owned\a", "\\x1b]0;owned\\a", "\"\\x1b]0;owned\\a\""},
        {"line breaks and tabs", "a\nb\rc\td\ve\ff\bg", "a\\nb\\rc\\td\\ve\\ff\\bg", "\"a\\nb\\rc\\td\\ve\\ff\\bg\""},
        {"NUL, the last C0 byte and DEL", "\0\x1f\x7f"sv, "\\x00\\x1f\\x7f", "\"\\x00\\x1f\\x7f\""},
        {"C1 controls in UTF-8, CSI and NEL",
         "\xc2\x9b"
         "31m\xc2\x85",
         "\\u009b31m\\u0085", "\"\\u009b31m\\u0085\""},
        {"the first character after C1 stays", "\xc2\xa0", "\xc2\xa0", "\"\xc2\xa0\""},
        {"a C1 byte outside UTF-8",
         "\x9b"
         "31m",
         "\\x9b31m", "\"\\x9b31m\""},
        {"an overlong form of ESC", "\xc0\x9b", "\\xc0\\x9b", "\"\\xc0\\x9b\""},
        {"a character cut short", "\xe2\x80", "\\xe2\\x80", "\"\\xe2\\x80\""},
        {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80", "\"\\xed\\xa0\\x80\""},
        {"empty", "", "", "\"\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // escapedControls leaves backslashes alone, so its result cannot be turned back: a line
        // feed and a typed backslash with n both read \n. quoted doubles the backslash, which
        // keeps them apart.
        EXPECT_EQ(escapedControls(c.text), c.escaped);
        EXPECT_EQ(quoted(c.text), c.quoted);
    }
}

}  // namespace
}  // namespace zorvik
