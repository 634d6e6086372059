#pragma once

#include <span>

namespace toolkit {

// The built-in theme's information icon: a white "i" in a blue disc, as PNG bytes drawn once and
// kept for the life of the process.
std::span<const unsigned char> informationIcon();

}  // namespace toolkit
