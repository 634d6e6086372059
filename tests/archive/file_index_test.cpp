/*
 * Pins the text form of a file index in both directions and the messages of its parser. One sample
 * index must format to an exact text, and that text must parse back to an equal index. A table of
 * damaged or unsafe texts then goes through parseFileIndex, which has to refuse each with an exact
 * message. An entry that does not fit the grammar is reported by line number, while one that
 * breaks a rule about frames or paths is reported by its path. The sample, its text and the table
 * share the digests, so the constants have to be defined before them.
 */
#include "archive/file_index.hpp"

#include <gtest/gtest.h>

namespace zorvik::test {
namespace {

// 64 characters, the length of a SHA-256 in hex. sample and sampleText read both digests while
// they are being initialized, which within one file happens in order of definition.
const std::string digestA(64, 'a');
// Uses each of the sixteen lower-case hex digits, which the one-letter digest cannot do.
const std::string digestB = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// A folder, a run of two small members sharing one frame, a member alone in the next, and the
// end-of-archive frame after them; names with every byte the format escapes.
const FileIndex sample = {
    .payloadSize = 9000,
    .entries =
        {
            {.path = "game dir",
             .type = IndexEntry::Type::Directory,
             .mode = 0755,
             .frameOffset = 0,
             .frameLength = 400},
            {.path = "game dir/100%\tdone\n",
             .mode = 0644,
             .size = 12,
             .sha256 = digestA,
             .frameOffset = 0,
             .frameLength = 400},
            {.path = "game dir/l\xc3\xa9vel",
             .type = IndexEntry::Type::Link,
             .mode = 0777,
             .target = "../a b",
             .frameOffset = 0,
             .frameLength = 400},
            {.path = "game dir/big.jar",
             .mode = 0600,
             .size = 7000000,
             .sha256 = digestB,
             .frameOffset = 400,
             .frameLength = 8500},
        },
};

// The fields are type, octal mode, size, digest or "-", frame offset, frame length, path and, for
// a link, its target. An escaped byte becomes "%" and two upper-case hex digits: "100%", tab,
// "done", newline turns into 100%25%09done%0A, and the two bytes of the accented letter are
// escaped one by one. The slash stays as it is. The last frame ends at 400 + 8500 = 8900, so the
// entries may stop short of the payload size of 9000.
const std::string sampleText =
    "zorvik-file-index 1\n"
    "payload 9000\n"
    "d 755 0 - 0 400 game%20dir\n"
    "f 644 12 " +
    digestA +
    " 0 400 game%20dir/100%25%09done%0A\n"
    "l 777 0 - 0 400 game%20dir/l%C3%A9vel ../a%20b\n"
    "f 600 7000000 " +
    digestB + " 400 8500 game%20dir/big.jar\n";

// Compares with a literal text first: a formatter and a parser sharing the same mistake would
// still pass a mere round trip.
TEST(FileIndex, FormatsEscapedNamesAndReadsThemBack) {
    EXPECT_EQ(formatFileIndex(sample), sampleText);
    const Result<FileIndex> parsed = parseFileIndex(sampleText);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().text;
    EXPECT_EQ(*parsed, sample);
}

// The two header lines alone are a complete index; the payload size need not be zero when nothing
// is listed.
TEST(FileIndex, ReadsAnIndexWithoutEntries) {
    const Result<FileIndex> parsed = parseFileIndex("zorvik-file-index 1\npayload 22\n");
    ASSERT_TRUE(parsed.has_value()) << parsed.error().text;
    EXPECT_EQ(parsed->payloadSize, 22);
    EXPECT_TRUE(parsed->entries.empty());
}

TEST(FileIndex, RefusesWhatItWouldNotWrite) {
    const std::string head = "zorvik-file-index 1\npayload 1000\n";
    const std::string folder = "d 755 0 - 0 100 a\n";
    // A file entry that is valid up to its digest; rest adds offset, length and path, as in "0 100
    // x", so a case spoils just one of these.
    const auto file = [](std::string_view rest) { return "f 644 5 " + digestA + " " + std::string(rest) + "\n"; };
    struct Case {
        std::string name;
        std::string text;
        std::string want;
    };
    // Frames are tried at their limits: 990 + 11 = 1001 overshoots the payload by one byte, and 50
    // 50 after 0 100 overlaps the earlier frame without being the same one. Numbers and escapes
    // have a single accepted spelling, so 010, %2f and %61 fail although their meaning is clear.
    // An empty path passes the grammar and is refused as unsafe, while an empty link target is
    // already a bad entry. A path in a message is escaped, as a%00b shows.
    const std::vector<Case> cases = {
        {"empty", "", "file index: unknown format"},
        {"another version", "zorvik-file-index 2\npayload 10\n", "file index: unknown format"},
        {"header with a blank after it", "zorvik-file-index 1 \npayload 10\n", "file index: unknown format"},
        {"last line not ended", "zorvik-file-index 1\npayload 10", "file index: last line not ended"},
        {"no payload line", "zorvik-file-index 1\n", "file index: bad payload size (line 2)"},
        {"payload size signed", "zorvik-file-index 1\npayload +10\n", "file index: bad payload size (line 2)"},
        {"payload size with a leading zero", "zorvik-file-index 1\npayload 010\n",
         "file index: bad payload size (line 2)"},
        {"payload size too large", "zorvik-file-index 1\npayload 99999999999999999999\n",
         "file index: bad payload size (line 2)"},
        {"unknown type", head + "h 644 0 - 0 100 a\n", "file index: bad entry (line 3)"},
        {"mode of four digits", head + "d 0755 0 - 0 100 a\n", "file index: bad entry (line 3)"},
        {"mode not octal", head + "d 758 0 - 0 100 a\n", "file index: bad entry (line 3)"},
        {"field missing", head + "d 755 0 - 0 a\n", "file index: bad entry (line 3)"},
        {"two blanks", head + "d 755 0 -  0 100 a\n", "file index: bad entry (line 3)"},
        {"target on a folder", head + "d 755 0 - 0 100 a b\n", "file index: bad entry (line 3)"},
        {"link without target", head + "l 777 0 - 0 100 a\n", "file index: bad entry (line 3)"},
        {"link to an empty target", head + "l 777 0 - 0 100 a \n", "file index: bad entry (line 3)"},
        {"link with a size", head + "l 777 3 - 0 100 a b\n", "file index: bad entry (line 3)"},
        {"folder with a digest", head + "d 755 0 " + digestA + " 0 100 a\n", "file index: bad entry (line 3)"},
        {"file without a digest", head + "f 644 5 - 0 100 a\n", "file index: bad entry (line 3)"},
        {"upper-case digest", head + "f 644 5 " + std::string(64, 'A') + " 0 100 a\n",
         "file index: bad entry (line 3)"},
        {"short digest", head + "f 644 5 " + std::string(63, 'a') + " 0 100 a\n", "file index: bad entry (line 3)"},
        {"negative size", head + "f 644 -5 " + digestA + " 0 100 a\n", "file index: bad entry (line 3)"},
        {"size with a leading zero", head + "f 644 05 " + digestA + " 0 100 a\n", "file index: bad entry (line 3)"},
        {"frame offset with a leading zero", head + file("00 100 a"), "file index: bad entry (line 3)"},
        {"frame length with a leading zero", head + file("0 0100 a"), "file index: bad entry (line 3)"},
        {"raw byte that must be escaped", head + file("0 100 caf\xc3\xa9"), "file index: bad entry (line 3)"},
        {"escape in lower case", head + file("0 100 a%2fb"), "file index: bad entry (line 3)"},
        {"escape of a plain byte", head + file("0 100 %61"), "file index: bad entry (line 3)"},
        {"escape cut short", head + file("0 100 a%2"), "file index: bad entry (line 3)"},
        {"carriage return at the end", head + "d 755 0 - 0 100 a\r\n", "file index: bad entry (line 3)"},
        {"empty line", head + folder + "\n", "file index: bad entry (line 4)"},
        {"frame past the payload", head + file("990 11 x"), "file index: frame outside payload: x"},
        {"frame beyond the payload", head + file("1001 1 x"), "file index: frame outside payload: x"},
        {"empty frame", head + file("0 0 x"), "file index: frame outside payload: x"},
        {"frame inside the one before", head + folder + file("50 50 a/x"), "file index: frame out of order: a/x"},
        {"frame before the one before", "zorvik-file-index 1\npayload 1000\nd 755 0 - 500 100 a\n" + file("0 100 a/x"),
         "file index: frame out of order: a/x"},
        {"path listed twice", head + folder + "d 755 0 - 0 100 a\n", "file index: duplicate path: a"},
        {"file listed twice", head + file("0 100 x") + file("0 100 x"), "file index: duplicate path: x"},
        {"parent path", head + file("0 100 .."), "file index: unsafe path: .."},
        {"path out of the destination", head + file("0 100 ../x"), "file index: unsafe path: ../x"},
        {"absolute path", head + file("0 100 /x"), "file index: unsafe path: /x"},
        {"the destination itself", head + file("0 100 ."), "file index: unsafe path: ."},
        {"empty path", head + "f 644 5 " + digestA + " 0 100 \n", "file index: unsafe path: "},
        {"path not cleaned", head + folder + file("0 100 a//x"), "file index: unsafe path: a//x"},
        {"path with a dot segment", head + folder + file("0 100 a/./x"), "file index: unsafe path: a/./x"},
        {"path with a trailing slash", head + "d 755 0 - 0 100 a/\n", "file index: unsafe path: a/"},
        {"path with a NUL", head + file("0 100 a%00b"), "file index: unsafe path: a%00b"},
        {"folder not listed", head + file("0 100 a/x"), "file index: parent not a listed folder: a/x"},
        {"inside a file", head + file("0 100 a") + file("0 100 a/x"), "file index: parent not a listed folder: a/x"},
        {"inside a link", head + "l 777 0 - 0 100 a /tmp\n" + file("0 100 a/x"),
         "file index: parent not a listed folder: a/x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<FileIndex> parsed = parseFileIndex(c.text);
        // Ends the whole test when a text is wrongly accepted, because there is no error to read
        // then; a differing message lets the remaining cases run.
        ASSERT_FALSE(parsed.has_value());
        EXPECT_EQ(parsed.error().text, c.want);
    }
}

TEST(FileIndex, RefusesATextTooLargeToBeAnIndex) {
    // 16 MiB of "x" plus 32 bytes of other text. The long third line would also be a bad entry, so
    // the expected message shows that the size is judged before the lines are.
    const std::string text = "zorvik-file-index 1\npayload 10\n" + std::string(16 << 20, 'x') + "\n";
    const Result<FileIndex> parsed = parseFileIndex(text);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().text, "file index: too large");
}

}  // namespace
}  // namespace zorvik::test
