#pragma once

#include <string>

#include "base/error.hpp"

namespace zorvik {

// Puts an installed payload on disk before its signature is recorded, so that a power cut can
// never leave a recorded signature beside lost content: the file or folder at the path, all
// beneath it, and its entry in the folder holding it. The system's failure.
Result<> flushInstalled(const std::string& path);

}  // namespace zorvik
