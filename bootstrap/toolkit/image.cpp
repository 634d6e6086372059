/*
 * Reads PNG data through libpng row by row and averages blocks of pixels into a cairo surface
 * about as large as painting needs. FromBytes parses just the header, to learn the dimensions and
 * turn away unreadable data. Pixels are decoded later, in surfaceCovering, by a second reader,
 * since a reader goes through its bytes once. The latest surface is cached with its shrink factor
 * under a mutex.
 */
#include "toolkit/image.hpp"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace toolkit {
namespace {

// libpng reports errors by a long jump; the functions that set the jump target hold no C++
// objects, so the jump skips no destructor.
struct PngSource {
    // The bytes not yet consumed; readBytes cuts them off at the front.
    std::span<const unsigned char> rest;
    char error[256] = "";
};

void readBytes(png_structp png, png_bytep data, std::size_t length) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    // png_error does not return, so the copy below never runs past the end of the data.
    if (length > source->rest.size()) png_error(png, "unexpected end of data");
    std::memcpy(data, source->rest.data(), length);
    source->rest = source->rest.subspan(length);
}

void onError(png_structp png, png_const_charp message) {
    auto* source = static_cast<PngSource*>(png_get_error_ptr(png));
    std::snprintf(source->error, sizeof source->error, "%s", message);
    // libpng requires its error handler not to return. The message is copied first, cut to 255
    // characters if longer, so that it survives the jump.
    std::longjmp(png_jmpbuf(png), 1);
}

void onWarning(png_structp, png_const_charp) {}

// Reads the header and asks for 8-bit straight RGBA rows, one pass from top to bottom.
bool readHeader(png_structp png, png_infop info) {
    // The jump target must lie in a function that is still running, so readHeader and readRow each
    // set their own.
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    // Interlaced rows arrive over several passes, while the averaging needs each row complete and
    // in order.
    if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) png_error(png, "interlaced PNG not supported");
    // Palette, low-depth grey and transparency entries are expanded to full channels; the calls
    // after it reduce 16-bit samples, widen grey to RGB and give images without alpha an opaque
    // one. Each row is then exactly 4 bytes per pixel.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    return true;
}

bool readRow(png_structp png, png_bytep row) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_row(png, row, nullptr);
    return true;
}

// libpng keeps pointers to source_, so a reader must stay where it was built and is not copyable.
// Dimensions and rows may be asked for only after header() succeeds.
class PngReader {
public:
    explicit PngReader(std::span<const unsigned char> bytes) : source_{bytes} {
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source_, onError, onWarning);
        if (png_) info_ = png_create_info_struct(png_);
        if (!info_) return;
        png_set_read_fn(png_, &source_, readBytes);
        ready_ = readHeader(png_, info_);
    }
    ~PngReader() { png_destroy_read_struct(&png_, &info_, nullptr); }
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;

    zorvik::Result<> header() const {
        if (ready_) return {};
        return zorvik::fail(info_ ? source_.error : "out of memory");
    }
    int width() const { return int(png_get_image_width(png_, info_)); }
    int height() const { return int(png_get_image_height(png_, info_)); }
    bool nextRow(std::vector<unsigned char>& rgba) { return readRow(png_, rgba.data()); }

private:
    PngSource source_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    bool ready_ = false;
};

// Sums of premultiplied channels (in units of 1/255) over one band of source rows.
struct Band {
    // Four sums per output pixel: red, green, blue, alpha.
    std::vector<std::uint64_t> sums;
    void add(const std::vector<unsigned char>& rgba, int width, int factor) {
        std::uint64_t* sum = sums.data();
        // Each step feeds one output pixel. With a width of 5 and a factor of 2 the blocks start
        // at 0, 2 and 4, and the last holds a single pixel.
        for (int start = 0; start < width; start += factor, sum += 4) {
            const unsigned char* end = rgba.data() + 4 * std::size_t(std::min(width, start + factor));
            for (const unsigned char* pixel = rgba.data() + 4 * std::size_t(start); pixel != end; pixel += 4) {
                // Weighting by alpha keeps the hidden colour of transparent pixels out of the
                // average. Alpha is multiplied by 255 below so that all four sums share one
                // divisor.
                for (int channel = 0; channel < 3; ++channel) sum[channel] += pixel[channel] * pixel[3];
                sum[3] += pixel[3] * 255u;
            }
        }
    }
};

// Native-endian premultiplied ARGB from a band's sums over `count` pixels, rounded.
std::uint32_t averagePixel(const std::uint64_t* sum, std::uint64_t count) {
    // One opaque red and one fully transparent pixel give red and alpha sums of 65025 and a
    // divisor of 510; adding 255 before dividing rounds both to 128, giving 0x80800000.
    const std::uint64_t divisor = count * 255;
    const auto average = [&](int channel) { return std::uint32_t((sum[channel] + divisor / 2) / divisor); };
    return average(3) << 24 | average(0) << 16 | average(1) << 8 | average(2);
}

// Cairo answers an invalid format with a surface in an error state, not null, so callers can check
// its status as usual.
SurfacePtr errorSurface() { return SurfacePtr(cairo_image_surface_create(CAIRO_FORMAT_INVALID, 0, 0)); }

// Decodes the PNG and averages each factor × factor block into one pixel; blocks at the right and
// bottom edges may be smaller.
SurfacePtr decodeShrunk(std::span<const unsigned char> bytes, int factor) {
    PngReader reader(bytes);
    if (!reader.header()) return errorSurface();
    const int width = reader.width(), height = reader.height();
    // Rounds up so that a partial block still gets a pixel: 5 wide at factor 2 gives 3.
    const int shrunkWidth = (width + factor - 1) / factor, shrunkHeight = (height + factor - 1) / factor;
    SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, shrunkWidth, shrunkHeight));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return surface;
    // Cairo must finish its own drawing before the pixels are written directly, and be told
    // afterwards through the mark_dirty call below.
    cairo_surface_flush(surface.get());
    unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    std::vector<unsigned char> rgba(4 * std::size_t(width));
    Band band{std::vector<std::uint64_t>(4 * std::size_t(shrunkWidth))};
    for (int y = 0; y < shrunkHeight; ++y) {
        const int rows = std::min(factor, height - y * factor);
        std::ranges::fill(band.sums, 0);
        for (int row = 0; row < rows; ++row) {
            // One bad row discards the whole picture, so a half-decoded one is never returned.
            if (!reader.nextRow(rgba)) return errorSurface();
            band.add(rgba, width, factor);
        }
        // The stride counts bytes and may include padding, so the row address is computed before
        // the cast to pixels.
        auto* out = reinterpret_cast<std::uint32_t*>(data + std::size_t(y) * stride);
        for (int x = 0; x < shrunkWidth; ++x) {
            const int columns = std::min(factor, width - x * factor);
            // Edge blocks divide by the pixels they really hold; dividing by factor × factor would
            // fade them.
            out[x] = averagePixel(&band.sums[4 * std::size_t(x)], std::uint64_t(rows) * columns);
        }
    }
    cairo_surface_mark_dirty(surface.get());
    return surface;
}

}  // namespace

Image::Image(std::string name, std::vector<unsigned char> bytes, int width, int height)
    : name_(std::move(name)), bytes_(std::move(bytes)), width_(width), height_(height) {}

zorvik::Result<std::shared_ptr<Image>> Image::FromBytes(std::string name, std::span<const unsigned char> bytes) {
    const PngReader reader(bytes);
    if (auto header = reader.header(); !header) return zorvik::fail("decode " + name + ": " + header.error().text);
    return std::shared_ptr<Image>(
        new Image(std::move(name), {bytes.begin(), bytes.end()}, reader.width(), reader.height()));
}

SurfacePtr Image::surfaceCovering(int width, int height) const {
    // The smaller ratio wins so that both sides stay covered: a 1000 × 600 picture for 240 × 200
    // has ratios 4 and 3, so factor 3 gives 334 × 200. The inner limits prevent division by zero,
    // and the outer one keeps a small picture at full size.
    const int factor = std::max(1, std::min(width_ / std::max(1, width), height_ / std::max(1, height)));
    const std::lock_guard lock(mutex_);
    // The factor starts at 0, which no request produces, so the first call decodes. A failed
    // decode is cached like a good one.
    if (factor != decodedFactor_) {
        decoded_ = decodeShrunk(bytes_, factor);
        decodedFactor_ = factor;
    }
    // The caller gets its own reference, so replacing the cached surface later does not free the
    // one in use.
    return SurfacePtr(cairo_surface_reference(decoded_.get()));
}

}  // namespace toolkit
