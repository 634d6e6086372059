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

// The name beside the path under which one version of its content is kept while it downloads,
// across runs: the path, ".", the version's tag of 64 lowercase hexadecimal digits.
std::string keptPathOf(std::string_view path, std::string_view tag);

// True when the name is one that keptPathOf gives a file named baseName, whatever the tag.
bool isKeptNameOf(std::string_view name, std::string_view baseName);

}  // namespace zorvik
