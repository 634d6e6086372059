#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/byte_reader.hpp"
#include "base/error.hpp"
#include "base/unique_fd.hpp"

namespace zorvik {

// Creates the directory with every missing parent (bits 0777 as masked by the umask); an
// existing directory is fine, anything else in the way is the failure.
Result<> makeDirectories(const std::string& path);

// The whole content of a file; the file-system failure with the path.
Result<std::string> readWholeFile(const std::string& path);
// Everything left in the reader, with room made for the bytes expected; its failure.
Result<std::string> readToEnd(ByteReader& reader, size_t expected = 0);

// Makes the file hold exactly the bytes, also after a power cut: they are written to a
// temporary file beside it (bits 0777 as masked by the umask), put on disk, renamed onto the
// path, and the rename put on disk. The first failure; the temporary file never stays.
Result<> writeFileDurably(const std::string& path, std::string_view bytes);

// Removes the file, and puts the removal on disk; nothing to remove is fine.
Result<> removeDurably(const std::string& path);

// Puts the file's or folder's content and status on disk (a folder's entries, not what they
// name), with everything handed to the drive before it (see flushToDisk); the system's failure.
Result<> flushFile(const std::string& path);
// Opens a file or folder to be flushed, also a file that this process may write but not read;
// the system's failure.
Result<UniqueFd> openToFlush(const std::string& path);

// Closes a descriptor that was written: some file systems report a failed write only here.
Result<> closeWritten(UniqueFd file, const std::string& path);

// Writes all of the bytes to the descriptor; the path names it in a failure.
Result<> writeAll(int fd, std::string_view bytes, const std::string& path);
// The same at the offset, leaving the descriptor's position as it was.
Result<> writeAllAt(int fd, std::string_view bytes, std::int64_t offset, const std::string& path);

// True if the path's status, following links, can be read and is a directory.
bool checkDirExists(const std::string& path);
// False only if nothing exists at the path (a dangling link counts as nothing).
bool checkFileExists(const std::string& path);

// The current wall-clock time as decimal nanoseconds since 1970-01-01 UTC.
std::string unixNanoseconds();

}  // namespace zorvik
