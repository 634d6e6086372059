#pragma once

#include <string>
#include <string_view>

namespace zorvik {

// A fresh name beside the path for a file that becomes the path once it is whole: the path,
// ".", the Unix time in nanoseconds as exactly 19 decimal digits.
std::string temporaryPathOf(std::string_view path);

// True when the name is one that temporaryPathOf gives a file named baseName, and nothing else:
// other files beside it (libfoo.so.1, options.txt.1) may share the prefix.
bool isTemporaryNameOf(std::string_view name, std::string_view baseName);

}  // namespace zorvik
