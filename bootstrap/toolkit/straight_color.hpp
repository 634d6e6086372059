#pragma once

#include <cstdint>

#include "toolkit/geometry.hpp"

namespace toolkit {

// The straight colour of one pixel in cairo's premultiplied ARGB32 (alpha in the top byte, as a
// native-endian 32-bit value): each colour channel divided by alpha, rounded to nearest; all 0
// where alpha is 0.
inline Color straightColor(std::uint32_t argb) {
    const unsigned alpha = argb >> 24;
    const auto straight = [argb, alpha](int shift) {
        const unsigned premultiplied = (argb >> shift) & 0xFFu;
        return static_cast<std::uint8_t>(alpha == 0 ? 0 : (premultiplied * 255 + alpha / 2) / alpha);
    };
    return {straight(16), straight(8), straight(0), static_cast<std::uint8_t>(alpha)};
}

}  // namespace toolkit
