#pragma once

#include <span>

namespace toolkit {

// The built-in theme's fonts, linked into the program so that nothing is read from disk.
std::span<const unsigned char> embeddedRegularFont();
std::span<const unsigned char> embeddedBoldFont();

}  // namespace toolkit
