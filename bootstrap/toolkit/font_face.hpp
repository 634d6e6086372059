#pragma once

#include <cairo.h>

#include <string_view>

#include "toolkit/geometry.hpp"
#include "toolkit/theme.hpp"

namespace toolkit {

// The cairo face of the current theme's font for a style, loaded from the font's bytes once and
// kept for the life of the process. Null if the bytes are not a font FreeType can read.
cairo_font_face_t* fontFace(TextStyle style);

// The extent of one line of text: its advance, and the font's ascent and line height.
struct TextMetrics {
    float width = 0;
    float ascent = 0;
    float height = 0;
};

// All zero when the theme's font cannot be read.
TextMetrics measureText(std::string_view text, float textSize, TextStyle style);

}  // namespace toolkit
