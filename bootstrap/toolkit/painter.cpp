#include "toolkit/painter.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "toolkit/container.hpp"
#include "toolkit/font_face.hpp"
#include "toolkit/image.hpp"
#include "toolkit/lock.hpp"
#include "toolkit/rectangle.hpp"
#include "toolkit/straight_color.hpp"
#include "toolkit/text.hpp"
#include "toolkit/theme.hpp"
#include "toolkit/widget.hpp"

namespace toolkit {
namespace {

// Cairo takes straight colour from 0 to 1 and premultiplies it itself.
void setColor(cairo_t* cairo, Color color) {
    cairo_set_source_rgba(cairo, color.r / 255.0, color.g / 255.0, color.b / 255.0, color.a / 255.0);
}

void paintRectangle(cairo_t* cairo, const Rectangle& rectangle, Position at) {
    const Size size = rectangle.Size();
    cairo_rectangle(cairo, at.x, at.y, size.width, size.height);
    setColor(cairo, rectangle.FillColor);
    cairo_fill(cairo);
    // Capped at half the shorter side, so the inset path below never gets a negative size. A 10 by
    // 6 rectangle with stroke 5 gets 3, which just covers it.
    const float stroke = std::min({rectangle.StrokeWidth, size.width / 2, size.height / 2});
    if (stroke <= 0) return;
    // The stroke stays inside the bounds, so an object never paints outside them.
    cairo_rectangle(cairo, at.x + stroke / 2, at.y + stroke / 2, size.width - stroke, size.height - stroke);
    cairo_set_line_width(cairo, stroke);
    setColor(cairo, rectangle.StrokeColor);
    cairo_stroke(cairo);
}

void paintText(cairo_t* cairo, const Text& text, Position at) {
    // Fonts load when there is text to draw: the splash's first frames have none.
    if (text.Content.empty()) return;
    cairo_font_face_t* face = fontFace(text.Style);
    if (!face) return;
    const TextMetrics metrics = measureText(text.Content, text.TextSize, text.Style);
    const Size size = text.Size();
    float x = at.x;
    // In bounds 100 wide, a line of 40 moves right by 30 when centred and by 60 when trailing. A
    // line wider than the bounds gets a negative shift and sticks out on the left.
    if (text.Alignment == TextAlign::Center) x += (size.width - metrics.width) / 2;
    if (text.Alignment == TextAlign::Trailing) x += size.width - metrics.width;
    // Cairo places text by its baseline, not its top: with height 30, line height 16 and ascent
    // 12, it lies 7 + 12 = 19 below the top.
    const float baseline = at.y + (size.height - metrics.height) / 2 + metrics.ascent;
    cairo_set_font_face(cairo, face);
    cairo_set_font_size(cairo, text.TextSize);
    setColor(cairo, text.Color);
    cairo_move_to(cairo, x, baseline);
    cairo_show_text(cairo, text.Content.c_str());
}

void paintImage(cairo_t* cairo, const Image& image, Position at) {
    const Size size = image.Size();
    if (size.width <= 0 || size.height <= 0) return;
    double pixelsWide = size.width, pixelsHigh = size.height;
    // Turns units into device pixels, so the source is asked for at the resolution really painted:
    // 20 units at scale 1.5 need 30 pixels.
    cairo_user_to_device_distance(cairo, &pixelsWide, &pixelsHigh);
    const SurfacePtr source = image.surfaceCovering(int(std::ceil(pixelsWide)), int(std::ceil(pixelsHigh)));
    const int width = cairo_image_surface_get_width(source.get());
    const int height = cairo_image_surface_get_height(source.get());
    // The scale below divides by both.
    if (width == 0 || height == 0) return;
    // The saved state keeps this image's translation, scale and source from reaching the next
    // object.
    cairo_save(cairo);
    cairo_translate(cairo, at.x, at.y);
    cairo_scale(cairo, size.width / width, size.height / height);
    cairo_set_source_surface(cairo, source.get(), 0, 0);
    // The filter belongs to the source pattern, so it can only be set once the source is.
    cairo_pattern_set_filter(cairo_get_source(cairo), CAIRO_FILTER_GOOD);
    cairo_paint(cairo);
    cairo_restore(cairo);
}

// Declared ahead because paintAll and paintObject call each other.
void paintObject(cairo_t* cairo, CanvasObject& object, Position origin);

// List order is stacking order: later objects cover earlier ones.
void paintAll(cairo_t* cairo, const Objects& objects, Position origin) {
    for (const auto& object : objects) paintObject(cairo, *object, origin);
}

void paintObject(cairo_t* cairo, CanvasObject& object, Position origin) {
    // A hidden container or widget hides everything inside it, as the walk stops here.
    if (!object.Visible()) return;
    const Position at{origin.x + object.Position().x, origin.y + object.Position().y};
    // An object of none of these types paints nothing.
    if (auto* container = dynamic_cast<Container*>(&object)) paintAll(cairo, container->Objects(), at);
    else if (auto* widget = dynamic_cast<Widget*>(&object)) paintAll(cairo, widget->Renderer().Objects(), at);
    else if (auto* rectangle = dynamic_cast<Rectangle*>(&object)) paintRectangle(cairo, *rectangle, at);
    else if (auto* text = dynamic_cast<Text*>(&object)) paintText(cairo, *text, at);
    else if (auto* image = dynamic_cast<Image*>(&object)) paintImage(cairo, *image, at);
}

}  // namespace

int Picture::width() const { return cairo_image_surface_get_width(surface_.get()); }

int Picture::height() const { return cairo_image_surface_get_height(surface_.get()); }

// x and y must lie inside the picture. The flush completes pending drawing before the bytes are
// read.
Color Picture::pixel(int x, int y) const {
    cairo_surface_flush(surface_.get());
    const unsigned char* row =
        cairo_image_surface_get_data(surface_.get()) + y * cairo_image_surface_get_stride(surface_.get());
    std::uint32_t argb;
    std::memcpy(&argb, row + 4 * x, sizeof argb);
    return straightColor(argb);
}

zorvik::Result<> Picture::writePng(const std::string& path) const {
    if (const cairo_status_t status = cairo_surface_write_to_png(surface_.get(), path.c_str());
        status != CAIRO_STATUS_SUCCESS)
        return zorvik::fail("write " + path + ": " + cairo_status_to_string(status));
    return {};
}

Picture paint(const Canvas& canvas, float scale) {
    const ToolkitLock lock;
    const Size size = canvas.Size();
    // Rounded up so that a fraction of a pixel at the edge is kept: 100.5 units at scale 1.5 give
    // 151 pixels.
    SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(std::ceil(size.width * scale)),
                                                  static_cast<int>(std::ceil(size.height * scale))));
    const CairoPtr cairo(cairo_create(surface.get()));
    // From here on, everything is drawn in canvas units.
    cairo_scale(cairo.get(), scale, scale);
    // Writes the background with its own alpha instead of blending it; OVER is set again below so
    // that translucent objects blend.
    cairo_set_operator(cairo.get(), CAIRO_OPERATOR_SOURCE);
    setColor(cairo.get(), themeColor("background"));
    cairo_paint(cairo.get());
    cairo_set_operator(cairo.get(), CAIRO_OPERATOR_OVER);
    if (const auto content = canvas.Content()) paintObject(cairo.get(), *content, {0, 0});
    if (const auto overlay = canvas.Overlay()) paintObject(cairo.get(), *overlay, {0, 0});
    return Picture(std::move(surface));
}

}  // namespace toolkit
