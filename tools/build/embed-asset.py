#!/usr/bin/env python3
"""Compresses one asset into a single gzip member and writes it as a C++ byte string.

    embed-asset.py INPUT OUTPUT.cpp SYMBOL

The gzip header is written here rather than by a gzip tool so that the bytes depend on the
input alone: no file name, comment or extra field, modification time 0 and operating-system
byte 255 (unknown).
"""
import struct
import sys
import zlib

BYTES_PER_LINE = 64
MAX_COMPRESSION_FLAG = 2  # gzip's XFL for the slowest, smallest deflate
UNKNOWN_OS = 255


def gzip_member(data):
    header = b"\x1f\x8b\x08\x00" + struct.pack("<I", 0) + bytes([MAX_COMPRESSION_FLAG, UNKNOWN_OS])
    deflate = zlib.compressobj(9, zlib.DEFLATED, -15)
    body = deflate.compress(data) + deflate.flush()
    return header + body + struct.pack("<II", zlib.crc32(data), len(data) & 0xFFFFFFFF)


def literal(chunk):
    # Printable characters stay, except those a string literal or a trigraph warning would
    # take; the rest are three-digit octal escapes, which cannot swallow a following digit.
    return "".join(chr(b) if 0x20 <= b < 0x7F and chr(b) not in '"\\?' else "\\%03o" % b
                   for b in chunk)


def main():
    source, output, symbol = sys.argv[1:4]
    with open(source, "rb") as f:
        stored = gzip_member(f.read())
    lines = ['    "%s"' % literal(stored[i:i + BYTES_PER_LINE])
             for i in range(0, len(stored), BYTES_PER_LINE)]
    with open(output, "w") as out:
        out.write("// Generated at build time by embed-asset.py; do not edit.\n")
        out.write('#include "data/bindata.hpp"\n\n')
        out.write("namespace zorvik::data {\n\n")
        out.write("const std::string_view %s{\n%s,\n    %d};\n\n" % (symbol, "\n".join(lines), len(stored)))
        out.write("}  // namespace zorvik::data\n")


if __name__ == "__main__":
    main()
