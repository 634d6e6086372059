#include <gtest/gtest.h>

#include <vector>

#include "toolkit/container.hpp"
#include "toolkit/image.hpp"
#include "toolkit/layout.hpp"
#include "toolkit/painter.hpp"
#include "toolkit/rectangle.hpp"
#include "toolkit/text.hpp"
#include "toolkit/theme.hpp"

namespace toolkit {
namespace {

// Leaves every object where the test put it.
struct FixedLayout : ContainerLayout {
    void Layout(const Objects&, Size) override {}
    Size MinSize(const Objects&) const override { return {}; }
};

constexpr Color red{0xFF, 0, 0, 0xFF};
constexpr Color blue{0, 0, 0xFF, 0xFF};
constexpr Color green{0, 0xFF, 0, 0xFF};

Picture paintObjects(Objects objects, Size size, float scale) {
    Canvas canvas;
    canvas.Resize(size);
    canvas.SetContent(std::make_shared<Container>(std::make_shared<FixedLayout>(), std::move(objects)));
    return paint(canvas, scale);
}

template <class T>
std::shared_ptr<T> placed(std::shared_ptr<T> object, Position position, Size size) {
    object->Move(position);
    object->Resize(size);
    return object;
}

TEST(Painter, RectangleFillsItsBoundsWithTheStrokeInsideAtAnyScale) {
    for (const float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        auto rectangle = placed(std::make_shared<Rectangle>(red), {10, 10}, {20, 10});
        rectangle->StrokeColor = blue;
        rectangle->StrokeWidth = 2;
        const Picture picture = paintObjects({rectangle}, {40, 30}, scale);
        const auto at = [&](float x, float y) { return picture.pixel(int(x * scale), int(y * scale)); };
        ASSERT_EQ(picture.width(), int(40 * scale));
        ASSERT_EQ(picture.height(), int(30 * scale));
        EXPECT_EQ(at(5, 5), themeColor("background")) << "outside";
        EXPECT_EQ(at(10.5, 15), blue) << "stroke at the left edge";
        EXPECT_EQ(at(29.5, 19.5), blue) << "stroke at the bottom right corner";
        EXPECT_EQ(at(20, 15), red) << "fill";
        EXPECT_EQ(at(30.5, 15), themeColor("background")) << "right of the bounds";
    }
}

TEST(Painter, HiddenObjectsAreNotPaintedAndLaterOnesPaintOnTop) {
    auto below = placed(std::make_shared<Rectangle>(red), {0, 0}, {10, 10});
    auto above = placed(std::make_shared<Rectangle>(green), {5, 0}, {10, 10});
    auto hidden = placed(std::make_shared<Rectangle>(blue), {0, 0}, {20, 10});
    hidden->Hide();
    const Picture picture = paintObjects({below, above, hidden}, {20, 10}, 1);
    EXPECT_EQ(picture.pixel(2, 5), red);
    EXPECT_EQ(picture.pixel(7, 5), green);
}

TEST(Painter, TextIsDrawnInsideItsBoundsInTheEmbeddedFont) {
    auto text = placed(std::make_shared<Text>("Hg", red), {0, 0}, {60, 30});
    text->Alignment = TextAlign::Center;
    text->Style.bold = true;
    const Size min = text->MinSize();
    EXPECT_GT(min.width, 10);
    EXPECT_GT(min.height, 12);
    const Picture picture = paintObjects({text}, {60, 30}, 1);
    int inked = 0;
    int inkedAtEdges = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            if (picture.pixel(x, y) == themeColor("background")) continue;
            ++inked;
            if (x < 15 || x >= 45) ++inkedAtEdges;
        }
    EXPECT_GT(inked, 30);
    EXPECT_EQ(inkedAtEdges, 0) << "centred text of about 22 units stays in the middle";
}

std::vector<unsigned char> halvesPng() {
    SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 20, 10));
    const CairoPtr cairo(cairo_create(surface.get()));
    cairo_set_source_rgb(cairo.get(), 1, 0, 0);
    cairo_rectangle(cairo.get(), 0, 0, 10, 10);
    cairo_fill(cairo.get());
    cairo_set_source_rgb(cairo.get(), 0, 0, 1);
    cairo_rectangle(cairo.get(), 10, 0, 10, 10);
    cairo_fill(cairo.get());
    std::vector<unsigned char> png;
    cairo_surface_write_to_png_stream(
        surface.get(),
        [](void* out, const unsigned char* data, unsigned length) {
            static_cast<std::vector<unsigned char>*>(out)->insert(static_cast<std::vector<unsigned char>*>(out)->end(), data, data + length);
            return CAIRO_STATUS_SUCCESS;
        },
        &png);
    return png;
}

TEST(Painter, ImageStretchesToItsBounds) {
    const std::vector<unsigned char> png = halvesPng();
    auto image = Image::FromBytes("halves.png", png);
    ASSERT_TRUE(image.has_value()) << image.error().text;
    EXPECT_EQ((*image)->resource().name, "halves.png");
    EXPECT_EQ((*image)->resource().content.size(), png.size());
    (*image)->SetMinSize({128, 128});
    EXPECT_EQ((*image)->MinSize(), (Size{128, 128}));
    const Picture picture = paintObjects({placed(*image, {0, 0}, {40, 20})}, {40, 20}, 1);
    EXPECT_EQ(picture.pixel(5, 10), red);
    EXPECT_EQ(picture.pixel(35, 10), blue);
}

TEST(Image, RejectsBytesThatAreNoPng) {
    const std::vector<unsigned char> junk = {'n', 'o', 't', ' ', 'p', 'n', 'g'};
    const auto image = Image::FromBytes("junk.png", junk);
    ASSERT_FALSE(image.has_value());
    EXPECT_TRUE(image.error().text.starts_with("decode junk.png: ")) << image.error().text;
}

}  // namespace
}  // namespace toolkit
