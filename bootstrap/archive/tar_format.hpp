#pragma once

#include <cstddef>
#include <string_view>

// The layout of a tar stream: its blocks, the fields of a header block and its type bytes.
namespace zorvik::tar {

constexpr std::size_t blockSize = 512;

// A fixed field of a header block.
struct Field {
    std::size_t offset;
    std::size_t length;
};

struct HeaderFields {
    Field name, mode, uid, gid, size, mtime, checksum, type, linkName, magic, version, userName, groupName, deviceMajor,
        deviceMinor, prefix;
};

constexpr HeaderFields header = {
    .name = {0, 100},
    .mode = {100, 8},
    .uid = {108, 8},
    .gid = {116, 8},
    .size = {124, 12},
    .mtime = {136, 12},
    .checksum = {148, 8},
    .type = {156, 1},
    .linkName = {157, 100},
    .magic = {257, 6},
    .version = {263, 2},
    .userName = {265, 32},
    .groupName = {297, 32},
    .deviceMajor = {329, 8},
    .deviceMinor = {337, 8},
    .prefix = {345, 155},
};

// The magic of USTAR and PAX headers. GNU headers hold "ustar " there and use the prefix's bytes
// for fields of their own, so only this magic gives the prefix its meaning.
constexpr std::string_view ustarMagic{"ustar\0", 6};
constexpr std::string_view ustarVersion = "00";

enum Type : char {
    oldFile = '\0',  // before USTAR: a folder when the name ends with '/', else a file
    regularFile = '0',
    hardLink = '1',
    symbolicLink = '2',
    characterDevice = '3',
    blockDevice = '4',
    directory = '5',
    fifo = '6',
    contiguousFile = '7',
    paxExtended = 'x',  // PAX records for the next entry
    paxGlobal = 'g',    // PAX records for every entry after it
    gnuLongName = 'L',  // the next entry's name
    gnuLongLink = 'K',  // the next entry's link name
};

// Types that never carry content, whatever their size field says.
constexpr bool isHeaderOnly(char type) { return type >= hardLink && type <= fifo; }

// The keys of PAX records that override the next entry's header fields.
constexpr std::string_view paxPathKey = "path";
constexpr std::string_view paxLinkPathKey = "linkpath";
constexpr std::string_view paxSizeKey = "size";

}  // namespace zorvik::tar
