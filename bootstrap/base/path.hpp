#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace zorvik {

// Lexical cleaning without consulting the file system: repeated separators collapse, "."
// segments go, ".." removes the segment before it (and stays at the start of a relative
// path), a trailing "/" goes. The empty path cleans to ".".
std::string cleanPath(std::string_view path);

// Joins the non-empty parts with one "/" between them and cleans the result.
std::string joinPath(std::initializer_list<std::string_view> parts);

// The path made absolute against the current working directory, cleaned. Fails only when a
// relative path meets an unavailable working directory.
Result<std::string> absolutePath(std::string_view path);

// The path without its last element; "." for a bare name, "/" for the root.
std::string dirName(std::string_view path);

}  // namespace zorvik
