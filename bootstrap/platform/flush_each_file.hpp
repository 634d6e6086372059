#pragma once

#include <string>

#include "base/error.hpp"

namespace zorvik {

// Flushes the file at the path or, for a folder, every folder and regular file beneath it and
// the folder itself, one at a time, also those this process may not read; symbolic links are
// neither followed nor flushed (their folder's flush holds them). The first failure, also a
// file that cannot be opened.
Result<> flushEachFile(const std::string& path);

}  // namespace zorvik
