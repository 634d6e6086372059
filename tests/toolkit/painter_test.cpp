/*
 * Paints small scenes and checks single pixels, and tests the steps beneath: decoding a PNG,
 * shrinking it and turning premultiplied pixels into straight colours. paintObjects() uses a
 * layout that moves nothing, so the pixels to look at follow directly from the coordinates given
 * to placed(). Source images are drawn in memory by halvesPng(), and some failure cases alter its
 * bytes to reach a particular error.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "toolkit/container.hpp"
#include "toolkit/image.hpp"
#include "toolkit/layout.hpp"
#include "toolkit/painter.hpp"
#include "toolkit/rectangle.hpp"
#include "toolkit/straight_color.hpp"
#include "toolkit/text.hpp"
#include "toolkit/theme.hpp"

namespace toolkit {
namespace {

// Leaves every object where the test put it.
struct FixedLayout : ContainerLayout {
    void Layout(const Objects&, Size) override {}
    // An empty minimum leaves the canvas at the size the test sets; a larger one would make it
    // grow.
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

// Returns the concrete type, so a caller can go on to set fields that only a Rectangle or a Text
// has.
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
        // The stroke lies inside the bounds: from x = 10 to 12 on the left and from 28 to 30 on
        // the right.
        rectangle->StrokeWidth = 2;
        const Picture picture = paintObjects({rectangle}, {40, 30}, scale);
        // Takes canvas units and finds the pixel at this scale: x = 29.5 is column 29 at scale 1
        // and 59 at scale 2, the last column inside the bounds both times.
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
    // Last in the list and as wide as the canvas, so it would cover both others if it were
    // painted.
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
            // Text about 22 wide, centred in 60, spans roughly 19 to 41, which leaves some 4 units
            // of slack on each side before these limits.
            if (x < 15 || x >= 45) ++inkedAtEdges;
        }
    EXPECT_GT(inked, 30);
    EXPECT_EQ(inkedAtEdges, 0) << "centred text of about 22 units stays in the middle";
}

// A PNG made by cairo: the left half red, the right half `right`.
std::vector<unsigned char> halvesPng(Size size, Color right) {
    // The width should be even: an odd one puts the seam inside a pixel column, and cairo would
    // blend the two colours there.
    SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(size.width), int(size.height)));
    const CairoPtr cairo(cairo_create(surface.get()));
    cairo_set_source_rgb(cairo.get(), 1, 0, 0);
    cairo_rectangle(cairo.get(), 0, 0, size.width / 2, size.height);
    cairo_fill(cairo.get());
    // The halves do not overlap, so a translucent right half keeps its own alpha instead of mixing
    // with the red.
    cairo_set_source_rgba(cairo.get(), right.r / 255.0, right.g / 255.0, right.b / 255.0, right.a / 255.0);
    cairo_rectangle(cairo.get(), size.width / 2, 0, size.width / 2, size.height);
    cairo_fill(cairo.get());
    std::vector<unsigned char> png;
    // Cairo hands over the file in pieces, so the callback appends each one. It captures nothing,
    // as a C function pointer requires, and gets the vector through the closure argument.
    cairo_surface_write_to_png_stream(
        surface.get(),
        [](void* out, const unsigned char* data, unsigned length) {
            static_cast<std::vector<unsigned char>*>(out)->insert(static_cast<std::vector<unsigned char>*>(out)->end(),
                                                                  data, data + length);
            return CAIRO_STATUS_SUCCESS;
        },
        &png);
    return png;
}

Picture paintImage(std::span<const unsigned char> png, Size size) {
    auto image = Image::FromBytes("halves.png", png);
    EXPECT_TRUE(image.has_value()) << image.error().text;
    // The object and the canvas have the same size, so the image covers the whole picture.
    return paintObjects({placed(*image, {0, 0}, size)}, size, 1);
}

TEST(Painter, ImageIsStretchedToItsBounds) {
    // One image is enlarged and one shrunk. The samples are taken in the middle of each half, away
    // from the seam where scaling may mix the colours; in the 8 x 4 picture these are x = 2 and x
    // = 6.
    for (const auto& [source, painted] : {std::pair{Size{20, 10}, Size{40, 20}}, std::pair{Size{64, 32}, Size{8, 4}}}) {
        SCOPED_TRACE(::testing::Message() << source.width << "x" << source.height);
        const Picture picture = paintImage(halvesPng(source, blue), painted);
        EXPECT_EQ(picture.pixel(int(painted.width) / 4, int(painted.height) / 2), red);
        EXPECT_EQ(picture.pixel(int(painted.width) * 3 / 4, int(painted.height) / 2), blue);
    }
}

// One pixel of a decoded surface: premultiplied ARGB.
std::uint32_t argbAt(cairo_surface_t* surface, int x, int y) {
    // Cairo requires a flush before its pixels are read directly. Rows are stride bytes apart,
    // which may be more than 4 * width, and memcpy reads the value without alignment or aliasing
    // trouble.
    cairo_surface_flush(surface);
    std::uint32_t argb;
    std::memcpy(&argb, cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface) + 4 * x, 4);
    return argb;
}

TEST(StraightColor, DividesEachChannelByAlphaRoundingToNearest) {
    struct Case {
        const char* name;
        std::uint32_t argb;
        Color want;
    };
    // The straight value is channel * 255 / alpha, so 0x80 at alpha 0x80 becomes 255. Alpha 0 is a
    // case of its own, since there is nothing to divide by.
    const Case cases[] = {
        {"opaque stays as it is", 0xFF123456, {0x12, 0x34, 0x56, 0xFF}},
        {"fully transparent is all 0", 0x00000000, {0, 0, 0, 0}},
        {"no alpha is all 0 whatever the channels hold", 0x00FFFFFF, {0, 0, 0, 0}},
        {"half transparent blue", 0x80000080, {0, 0, 0xFF, 0x80}},
        {"255 / 7 = 36.4 rounds down", 0x07000001, {0, 0, 36, 7}},
        {"510 / 7 = 72.9 rounds up", 0x07000200, {0, 73, 0, 7}},
        {"255 / 2 = 127.5 rounds up", 0x02010000, {128, 0, 0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(straightColor(c.argb), c.want);
    }
}

TEST(Image, ShrinksByTheLargestWholeFactorThatCoversTheSize) {
    // Premultiplied values: full blue at alpha 0x80 is stored as 0x80 in the blue channel.
    constexpr std::uint32_t opaqueRed = 0xFFFF0000, halfBlue = 0x80000080;
    struct Case {
        Size source, covering;
        int width, height;
    };
    // Kept whole; shrunk by 8; shrunk by 8 with the blocks at the right and bottom edges cut short.
    for (const auto& [source, covering, width, height] :
         {Case{{20, 10}, {40, 20}, 20, 10}, Case{{64, 32}, {8, 4}, 8, 4}, Case{{70, 35}, {8, 4}, 9, 5}}) {
        SCOPED_TRACE(::testing::Message() << source.width << "x" << source.height);
        const auto image = Image::FromBytes("halves.png", halvesPng(source, {0, 0, 0xFF, 0x80}));
        ASSERT_TRUE(image.has_value()) << image.error().text;
        // For 70 x 35 covering 8 x 4, both 70 / 8 and 35 / 4 round down to a factor of 8. Blocks
        // of 8 then make 9 columns and 5 rows, the last column 6 pixels wide and the last row 3
        // high.
        const SurfacePtr surface = (*image)->surfaceCovering(int(covering.width), int(covering.height));
        ASSERT_EQ(cairo_image_surface_get_width(surface.get()), width);
        ASSERT_EQ(cairo_image_surface_get_height(surface.get()), height);
        // The corners lie clear of the seam, so their colours must come out exact. In blocks cut
        // short the average may count only the pixels present; dividing by a full block of 64
        // would make them too faint.
        EXPECT_EQ(argbAt(surface.get(), 0, 0), opaqueRed);
        EXPECT_EQ(argbAt(surface.get(), 0, height - 1), opaqueRed);
        EXPECT_EQ(argbAt(surface.get(), width - 1, 0), halfBlue);
        EXPECT_EQ(argbAt(surface.get(), width - 1, height - 1), halfBlue);
    }
}

TEST(Painter, ImageKeepsItsBytes) {
    const std::vector<unsigned char> png = halvesPng({20, 10}, blue);
    const auto image = Image::FromBytes("halves.png", png);
    ASSERT_TRUE(image.has_value()) << image.error().text;
    EXPECT_EQ((*image)->resource().name, "halves.png");
    // The resource holds the encoded file, not the decoded pixels.
    EXPECT_EQ((*image)->resource().content.size(), png.size());
    (*image)->SetMinSize({128, 128});
    EXPECT_EQ((*image)->MinSize(), (Size{128, 128}));
}

// The PNG with its header's interlace method set to Adam7, its checksum mended.
std::vector<unsigned char> interlaced(std::vector<unsigned char> png) {
    // Eight signature bytes and a 4-byte length put the header's type at 12 and its 13 data bytes
    // at 16 to 28, the last being the interlace method. The checksum covers type and data, 29 - 12
    // = 17 bytes, but not the length.
    constexpr std::size_t chunkType = 12, interlaceMethod = 28, checksum = 29;
    png[interlaceMethod] = 1;
    const uLong crc = crc32(0, png.data() + chunkType, checksum - chunkType);
    // PNG stores numbers with the highest byte first, hence the shifts 24, 16, 8 and 0.
    for (int byte = 0; byte < 4; ++byte) png[checksum + byte] = static_cast<unsigned char>(crc >> (24 - 8 * byte));
    return png;
}

TEST(Image, BytesThatCannotBeReadFailOrPaintNothing) {
    const std::vector<unsigned char> junk = {'n', 'o', 't', ' ', 'p', 'n', 'g'};
    const auto noPng = Image::FromBytes("junk.png", junk);
    ASSERT_FALSE(noPng.has_value());
    EXPECT_TRUE(noPng.error().text.starts_with("decode junk.png: ")) << noPng.error().text;

    // Only the header claims interlacing while the pixel data stays as it was, which is enough
    // because the image is refused.
    const auto adam7 = Image::FromBytes("adam7.png", interlaced(halvesPng({20, 10}, blue)));
    ASSERT_FALSE(adam7.has_value());
    EXPECT_EQ(adam7.error().text, "decode adam7.png: interlaced PNG not supported");

    // Half the file still contains the whole header, so FromBytes() must succeed, as paintImage()
    // expects, and the damage only matters when the pixels are needed.
    std::vector<unsigned char> cut = halvesPng({64, 64}, blue);
    cut.resize(cut.size() / 2);
    const Picture picture = paintImage(cut, {8, 8});
    EXPECT_EQ(picture.pixel(0, 0), themeColor("background")) << "a PNG damaged after its header paints nothing";
}

}  // namespace
}  // namespace toolkit
