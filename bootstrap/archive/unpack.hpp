#pragma once

#include <string>
#include <string_view>

#include "base/byte_reader.hpp"
#include "base/error.hpp"

namespace zorvik {

// The folder inside every unpacked destination that marks it as the program's to replace; it
// also keeps what the program records of the install.
inline constexpr std::string_view markerName = "._bootstrap";

// Each unpacker replaces the destination by a marked directory ("._bootstrap" inside) holding
// the archive's regular files, symbolic links and directories, confined to the destination.
// An existing destination is removed first only when it carries the marker. Returns the first
// failure: a refused destination or entry, the file system's, the reader's or the decoder's.
using Unpacker = Result<> (*)(ByteReader& stream, const std::string& destination);

Result<> UnpackTar(ByteReader& stream, const std::string& destination);
// Fails before the destination is touched when the stream does not begin with a gzip header.
Result<> UnpackTarGz(ByteReader& stream, const std::string& destination);
// A stream that is not Zstandard fails at the first entry, after the destination was replaced.
Result<> UnpackTarZst(ByteReader& stream, const std::string& destination);

// The unpacker for a payload by the ending of its URL (".tar.zst", ".tar.gz", ".tar"); null for
// any other payload, which is moved into place as it is.
Unpacker unpackerFor(std::string_view url);

// Runs the unpacker on the content of the archive file.
Result<> UnpackFile(Unpacker unpacker, const std::string& archivePath, const std::string& destination);

}  // namespace zorvik
