/*
 * Draws an information icon with cairo on a 64 by 64 surface and encodes it as PNG in memory,
 * once, on the first request.
 */
#include "toolkit/builtin_icons.hpp"

#include <numbers>
#include <vector>

#include "toolkit/cairo_handles.hpp"

namespace toolkit {
namespace {

constexpr int side = 64;

// Cairo may hand over the PNG in pieces; each is added to the vector passed as closure.
cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::vector<unsigned char>*>(closure)->insert(static_cast<std::vector<unsigned char>*>(closure)->end(),
                                                              data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

std::vector<unsigned char> drawInformationIcon() {
    const SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side));
    const CairoPtr cairo(cairo_create(surface.get()));
    cairo_t* c = cairo.get();
    cairo_arc(c, side / 2.0, side / 2.0, side / 2.0 - 2, 0, 2 * std::numbers::pi);
    cairo_set_source_rgb(c, 0x29 / 255.0, 0x6F / 255.0, 0xF6 / 255.0);
    cairo_fill(c);
    cairo_set_source_rgb(c, 1, 1, 1);
    // cairo_fill has cleared the disc's path, so this arc starts a new one.
    cairo_arc(c, side / 2.0, 18, 5, 0, 2 * std::numbers::pi);
    cairo_fill(c);
    cairo_set_line_width(c, 9);
    cairo_set_line_cap(c, CAIRO_LINE_CAP_ROUND);
    // The round caps add half the line width, 4.5, at each end: the stem covers 26.5 to 52.5.
    cairo_move_to(c, side / 2.0, 31);
    cairo_line_to(c, side / 2.0, 48);
    cairo_stroke(c);
    std::vector<unsigned char> png;
    cairo_surface_write_to_png_stream(surface.get(), append, &png);
    return png;
}

}  // namespace

std::span<const unsigned char> informationIcon() {
    // The vector is static and not changed again, so the returned span stays valid.
    static const std::vector<unsigned char> png = drawInformationIcon();
    return png;
}

}  // namespace toolkit
