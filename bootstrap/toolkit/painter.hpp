#pragma once

#include <string>

#include "base/error.hpp"
#include "toolkit/cairo_handles.hpp"
#include "toolkit/canvas.hpp"

namespace toolkit {

// A painted picture: premultiplied ARGB in native byte order, as cairo and the window want it.
class Picture {
public:
    explicit Picture(SurfacePtr surface) : surface_(std::move(surface)) {}

    int width() const;
    int height() const;
    // The straight (not premultiplied) colour of one pixel.
    Color pixel(int x, int y) const;
    cairo_surface_t* surface() const { return surface_.get(); }

    // Fails with "write <path>: <reason>".
    zorvik::Result<> writePng(const std::string& path) const;

private:
    SurfacePtr surface_;
};

// Paints the canvas, its content and then its overlay, at scale pixels per unit over the theme's
// background colour, under the toolkit lock. Needs no display.
Picture paint(const Canvas& canvas, float scale);

}  // namespace toolkit
