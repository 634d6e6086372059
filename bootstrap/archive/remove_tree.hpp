#pragma once

#include <string>

#include "base/error.hpp"

namespace zorvik {

// Removes the path and, for a directory, everything beneath it, following no symbolic link.
// Stops at the first failure and returns it ("unlinkat /d/x: permission denied").
Result<> removeTree(const std::string& path);

}  // namespace zorvik
