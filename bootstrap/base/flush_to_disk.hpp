#pragma once

#include <string>

#include "base/error.hpp"

namespace zorvik {

// Puts the content and status of the descriptor's file or folder on the disk itself, past the
// drive's cache, and with it everything handed to the drive before; the path names it in a
// failure.
Result<> flushToDisk(int fd, const std::string& path);

}  // namespace zorvik
