/*
 * Gives cairo objects unique ownership through std::unique_ptr. One deleter overloads its call
 * operator by handle type, so overload resolution picks the matching destroy function. Each
 * destroy drops one reference, so a handle owns a reference, not necessarily the whole object.
 */
#pragma once

#include <cairo.h>

#include <memory>

namespace toolkit {

struct CairoDeleter {
    void operator()(cairo_t* cairo) const { cairo_destroy(cairo); }
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
    void operator()(cairo_scaled_font_t* font) const { cairo_scaled_font_destroy(font); }
    void operator()(cairo_font_options_t* options) const { cairo_font_options_destroy(options); }
};

using CairoPtr = std::unique_ptr<cairo_t, CairoDeleter>;
using SurfacePtr = std::unique_ptr<cairo_surface_t, CairoDeleter>;
using ScaledFontPtr = std::unique_ptr<cairo_scaled_font_t, CairoDeleter>;
using FontOptionsPtr = std::unique_ptr<cairo_font_options_t, CairoDeleter>;

}  // namespace toolkit
