#pragma once

#include <cairo.h>

#include <string_view>

#include "toolkit/geometry.hpp"
#include "toolkit/theme.hpp"

namespace toolkit {

// The cairo face of the current theme's font for a style, loaded from the font's bytes once and
// kept for the life of the process. Null if the bytes are not a font FreeType can read.
cairo_font_face_t* fontFace(TextStyle style);

// Where text is drawn relative to the top of its line.
struct TextMetrics {
    float width = 0;
    float ascent = 0;
    float height = 0;
};

TextMetrics measureText(std::string_view text, float textSize, TextStyle style);

}  // namespace toolkit
