#pragma once

#include <algorithm>
#include <cstdint>

namespace toolkit {

// Sizes and positions are in device-independent units; the painter multiplies by the scale factor.
struct Size {
    float width = 0;
    float height = 0;

    bool operator==(const Size&) const = default;
    Size max(Size other) const { return {std::max(width, other.width), std::max(height, other.height)}; }
};

struct Position {
    float x = 0;
    float y = 0;

    bool operator==(const Position&) const = default;
};

// Straight (not premultiplied) red, green, blue, alpha.
struct Color {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;

    bool operator==(const Color&) const = default;
};

}  // namespace toolkit
