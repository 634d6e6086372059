// The reading of a response head from the lines libcurl hands over: which fields count, which
// head ends the reading, and where it leads.
#include "http/response_head.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zorvik {
namespace {

TEST(HeaderValue, MatchesTheWholeNameInAnyCaseAndTrimsTheValue) {
    struct Case {
        const char* name;
        std::string_view line;
        // nullopt says that the line is not this field, an empty text that it is the field with
        // nothing in it.
        std::optional<std::string_view> want;
    } const cases[] = {
        {"as written", "Location: /next\r\n", "/next"},
        {"other case, tabs", "LOCATION:\t/next \r\n", "/next"},
        {"blanks inside stay", "Location: /a b\r\n", "/a b"},
        {"empty value", "Location:\r\n", ""},
        {"longer name", "Locations: /next\r\n", std::nullopt},
        {"space before the colon", "Location : /next\r\n", std::nullopt},
        {"no colon", "Location /next\r\n", std::nullopt},
        {"shorter than the name", "Loc", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(headerValue(c.line, "Location"), c.want);
    }
}

// A download continues only from a range it can place exactly.
TEST(ContentRange, ReadsAWholeRangeOrNone) {
    struct Case {
        const char* name;
        std::string_view value;
        // Positions are inclusive, so 100-199/200 ends on the last byte while 0-200/200 names a
        // byte past it and is refused. A 416 tells only the total, and first and last are then -1.
        // A number beyond 64 bits must give nothing rather than wrap to a value that looks valid.
        std::optional<ContentRange> want;
    } const cases[] = {
        {"a range", "bytes 100-199/200", ContentRange{100, 199, 200}},
        {"unit in any case", "Bytes 0-0/1", ContentRange{0, 0, 1}},
        {"a 416's length", "bytes */200", ContentRange{-1, -1, 200}},
        {"unknown total", "bytes 0-9/*", std::nullopt},
        {"last before first", "bytes 9-5/20", std::nullopt},
        {"last beyond the total", "bytes 0-200/200", std::nullopt},
        {"a sign", "bytes -1-5/20", std::nullopt},
        {"blank inside", "bytes 0 -5/20", std::nullopt},
        {"too large", "bytes 0-1/99999999999999999999", std::nullopt},
        {"other unit", "items 0-1/2", std::nullopt},
        {"no total", "bytes 0-1", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(contentRangeOf(c.value), c.want);
    }
}

// Feeds the lines as libcurl hands them over, with its reading of each status line's code.
// Returns whether the last line ended a head that is not interim.
bool readLines(ResponseHead& head, const std::vector<std::string>& lines) {
    bool ended = false;
    for (const std::string& line : lines) {
        // awaitsStatusLine() is asked before each line, as an interim head is followed by another
        // status line. The code is cut from places 9 to 11, which fits a version of eight
        // characters: "HTTP/1.1 302 Found" gives 302.
        if (head.awaitsStatusLine()) head.begin(std::stol(line.substr(9, 3)));
        else ended = head.read(line);
    }
    // Only read() changes the flag. After the blank line of the 103 it is false, begin(302) leaves
    // it so, and the last blank line sets it.
    return ended;
}

TEST(ResponseHead, ReadsTheFinalHeadsRedirectAndCoding) {
    struct Case {
        const char* name;
        // The lines go in as they stand, line ends included. A bare "\n" closes a head just as
        // "\r\n" does.
        std::vector<std::string> lines;
        bool ended;
        std::string location;
        // Identity also stands for codings that are not decoded: only a field whose whole value is
        // gzip gives Gzip, so "gzip, br" does not, and a later br takes back an earlier gzip.
        ContentCoding coding;
        // True only when a followed status and a Location that is not empty come together: 300
        // with /a keeps its location yet does not redirect, and neither does 302 without a
        // Location.
        bool redirects;
    } const cases[] = {
        {"plain response",
         {"HTTP/1.1 200 OK\r\n", "Content-Length: 1\r\n", "\r\n"},
         true,
         "",
         ContentCoding::Identity,
         false},
        {"interim head alone", {"HTTP/1.1 100 Continue\r\n", "\r\n"}, false, "", ContentCoding::Identity, false},
        {"interim head's fields forgotten",
         {"HTTP/1.1 103 Early Hints\r\n", "Location: /early\r\n", "Content-Encoding: gzip\r\n", "\n",
          "HTTP/1.1 302 Found\r\n", "\r\n"},
         true,
         "",
         ContentCoding::Identity,
         false},
        {"first Location counts",
         {"HTTP/1.1 301 Moved\r\n", "Location: /a\r\n", "location: /b\r\n", "\r\n"},
         true,
         "/a",
         ContentCoding::Identity,
         true},
        {"empty Location passed over",
         {"HTTP/1.1 308 Moved\r\n", "Location: \r\n", "Location: /b\r\n", "\r\n"},
         true,
         "/b",
         ContentCoding::Identity,
         true},
        {"status not followed",
         {"HTTP/1.1 300 Choices\r\n", "Location: /a\r\n", "\r\n"},
         true,
         "/a",
         ContentCoding::Identity,
         false},
        {"gzip in any case",
         {"HTTP/1.1 200 OK\r\n", "content-encoding: GZip \r\n", "\r\n"},
         true,
         "",
         ContentCoding::Gzip,
         false},
        {"last coding counts",
         {"HTTP/1.1 200 OK\r\n", "Content-Encoding: gzip\r\n", "Content-Encoding: br\r\n", "\r\n"},
         true,
         "",
         ContentCoding::Identity,
         false},
        {"gzip among other codings",
         {"HTTP/1.1 200 OK\r\n", "Content-Encoding: gzip, br\r\n", "\r\n"},
         true,
         "",
         ContentCoding::Identity,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The head keeps its state from line to line, so each case needs a fresh one.
        ResponseHead head;
        EXPECT_EQ(readLines(head, c.lines), c.ended);
        EXPECT_EQ(head.location(), c.location);
        EXPECT_EQ(head.coding(), c.coding);
        EXPECT_EQ(head.redirects(), c.redirects);
    }
}

}  // namespace
}  // namespace zorvik
