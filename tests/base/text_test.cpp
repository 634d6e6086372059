// The text helpers that header lines, armored lines and the manifest share.
#include "base/text.hpp"

#include <gtest/gtest.h>

namespace zorvik {
namespace {

// Only space, tab, CR, LF, vertical tab and form feed count as blank; BEL and ESC at the ends are
// kept, and a text of blanks alone gives an empty view.
TEST(Trimmed, TakesWhiteSpaceFromTheEnds) {
    struct Case {
        const char* name;
        std::string_view text;
        std::string_view want;
    } const cases[] = {
        {"spaces and tabs", " \t value \t", "value"},
        {"a header line's CRLF", " gzip\r\n", "gzip"},
        {"an armored line's CR", "-----BEGIN PGP SIGNATURE-----\r", "-----BEGIN PGP SIGNATURE-----"},
        {"blanks inside stay", " a b\tc ", "a b\tc"},
        {"vertical tabs and form feeds", "\v\fvalue\f\v", "value"},
        {"other control bytes stay", "\avalue\x1b", "\avalue\x1b"},
        {"nothing but blanks", " \t\r\n", ""},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(trimmed(c.text), c.want);
    }
}

TEST(Shortened, CutsALongTextBeforeACharacter) {
    struct Case {
        const char* name;
        std::string_view text;
        // The dots come on top of the bound, so a result can reach 7 bytes. In "ab" plus a
        // four-byte character the cut at 4 falls inside the character and moves back to 2. Six
        // continuation bytes have no lead byte to find: the cut goes back three, the most a UTF-8
        // character has, and leaves 1.
        std::string_view want;  // of its first 4 bytes
    } const cases[] = {
        {"as long as the bound", "abcd", "abcd"},
        {"one byte longer", "abcde", "abcd..."},
        {"a character across the bound goes whole", "ab\xf0\x9f\x99\x82", "ab..."},
        {"a character ending at the bound stays", "\xf0\x9f\x99\x82x", "\xf0\x9f\x99\x82..."},
        {"a run of continuation bytes is cut inside it", "\x80\x80\x80\x80\x80\x80", "\x80..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shortened(c.text, 4), c.want);
    }
}

// A text shorter than the prefix is no match even when all its letters agree, and an empty prefix
// matches.
TEST(StartsWithNoCase, ComparesLettersRegardlessOfCase) {
    struct Case {
        const char* name;
        std::string_view text;
        std::string_view prefix;
        bool want;
    } const cases[] = {
        {"other case", "HTTPS://host/", "https:", true},
        {"whole text", "Location:", "location:", true},
        {"shorter than the prefix", "https", "https:", false},
        {"another character", "httpx:", "https:", false},
        {"empty prefix", "any", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(startsWithNoCase(c.text, c.prefix), c.want);
    }
}

TEST(DecimalOf, TakesOnlyDigitsThatFit) {
    struct Case {
        const char* name;
        std::string_view text;
        // Zero is a value and nullopt a refusal, so callers must test the optional itself and not
        // compare the number with 0.
        std::optional<std::int64_t> want;
    } const cases[] = {
        {"a count", "1048576", 1048576},
        {"zero", "0", 0},
        {"the largest", "9223372036854775807", INT64_MAX},
        {"one past the largest", "9223372036854775808", std::nullopt},
        {"a sign", "-1", std::nullopt},
        {"a plus", "+1", std::nullopt},
        {"a blank before", " 1", std::nullopt},
        {"a blank after", "1 ", std::nullopt},
        {"a letter after", "12a", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The template argument sets the range: for int64_t, 9223372036854775807 is taken and one
        // more gives nullopt instead of wrapping.
        EXPECT_EQ(decimalOf<std::int64_t>(c.text), c.want);
    }
}

}  // namespace
}  // namespace zorvik
