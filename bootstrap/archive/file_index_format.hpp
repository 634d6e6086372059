#pragma once

#include <cstddef>
#include <string_view>

// The text of a file index, which lists a multi-frame tar.zst payload's members and where each
// one's Zstandard frame lies in it:
//
//     zorvik-file-index 1
//     payload BYTES
//     TYPE MODE SIZE SHA256 FRAME_OFFSET FRAME_LENGTH PATH [TARGET]
//
// one entry line per member in archive order, every line ending in "\n", fields separated by one
// space. TYPE is f, d or l; MODE three octal digits; SIZE, FRAME_OFFSET and FRAME_LENGTH decimal;
// SHA256 the content's digest in lower-case hex, "-" for folders and links; TARGET only for links.
namespace zorvik::file_index {

// The header line: the format's name and its version.
constexpr std::string_view header = "zorvik-file-index 1";
// The word before the payload's length on the second line.
constexpr std::string_view payloadWord = "payload";
// The SHA256 field of an entry without content.
constexpr std::string_view noDigest = "-";
constexpr std::size_t digestDigits = 64;
constexpr std::size_t modeDigits = 3;

// PATH and TARGET write '%' and every byte up to ' ' or from DEL up as '%' and two upper-case
// hex digits, so that a field holds no blank and a line no control byte.
constexpr char escapeByte = '%';
constexpr unsigned char lastPlainBelow = 0x20;
constexpr unsigned char firstPlainAbove = 0x7f;

// Real indexes take about 150 bytes an entry: this is room for 100,000 entries.
constexpr std::size_t maxSize = 16 << 20;

}  // namespace zorvik::file_index
