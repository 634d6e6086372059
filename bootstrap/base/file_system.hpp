#pragma once

#include <string>
#include <string_view>

#include "base/byte_reader.hpp"
#include "base/error.hpp"

namespace zorvik {

// Creates the directory with every missing parent (bits 0777 as masked by the umask); an
// existing directory is fine, anything else in the way is the failure.
Result<> makeDirectories(const std::string& path);

// The whole content of a file; the file-system failure with the path.
Result<std::string> readWholeFile(const std::string& path);
// Everything left in the reader; its failure.
Result<std::string> readToEnd(ByteReader& reader);

// Writes the bytes as the whole content of the file, created with bits 0777 as masked by the
// umask or truncated.
Result<> writeWholeFile(const std::string& path, std::string_view bytes);

// Writes all of the bytes to the descriptor; the path names it in a failure.
Result<> writeAll(int fd, std::string_view bytes, const std::string& path);

// True if the path's status, following links, can be read and is a directory.
bool checkDirExists(const std::string& path);
// False only if nothing exists at the path (a dangling link counts as nothing).
bool checkFileExists(const std::string& path);

// The current wall-clock time as decimal nanoseconds since 1970-01-01 UTC.
std::string unixNanoseconds();

}  // namespace zorvik
