#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace zorvik {

// Removes the path and, for a directory, everything beneath it, following no symbolic link.
// Stops at the first failure and returns it ("unlinkat /d/x: permission denied").
// Works at any depth, holding one descriptor at a time.
Result<> removeTree(const std::string& path);

// Removes everything inside the folder except its entry named keep, which is left untouched,
// so that an interrupted removal still leaves that entry in place.
Result<> removeContentsExcept(const std::string& folder, std::string_view keep);

}  // namespace zorvik
