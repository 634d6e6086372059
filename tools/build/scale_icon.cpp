// Build tool: writes the icon at SIZE x SIZE pixels for the desktop entry and the macOS icon set.
//     scale_icon INPUT.png OUTPUT.png SIZE
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct Image {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    std::vector<png_byte> rgba;  // 8-bit red, green, blue, alpha, row after row
};

bool failed(const char* path, const png_image& file) {
    std::fprintf(stderr, "scale_icon: %s: %s\n", path, file.message);
    return false;
}

bool readPng(const char* path, Image& image) {
    png_image file{};
    file.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&file, path)) return failed(path, file);
    file.format = PNG_FORMAT_RGBA;
    image = {file.width, file.height, std::vector<png_byte>(PNG_IMAGE_SIZE(file))};
    return png_image_finish_read(&file, nullptr, image.rgba.data(), 0, nullptr) || failed(path, file);
}

bool writePng(const char* path, const Image& image) {
    png_image file{};
    file.version = PNG_IMAGE_VERSION;
    file.width = image.width;
    file.height = image.height;
    file.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&file, path, 0, image.rgba.data(), 0, nullptr) || failed(path, file);
}

// The input pixels that output pixel `index` of `size` covers along a side of `length`: at least one.
struct Span {
    png_uint_32 begin, end;
};
Span cover(png_uint_32 index, png_uint_32 size, png_uint_32 length) {
    const png_uint_32 begin = static_cast<png_uint_32>(std::uint64_t{index} * length / size);
    const png_uint_32 end = static_cast<png_uint_32>(std::uint64_t{index + 1} * length / size);
    return {begin, end > begin ? end : begin + 1};
}

// Every output pixel is the mean of the input pixels it covers, colours weighted by their alpha
// so that transparent pixels lend no colour to the edges.
Image scale(const Image& in, png_uint_32 size) {
    Image out{size, size, std::vector<png_byte>(std::size_t{size} * size * 4)};
    for (png_uint_32 y = 0; y < size; ++y) {
        const Span rows = cover(y, size, in.height);
        for (png_uint_32 x = 0; x < size; ++x) {
            const Span columns = cover(x, size, in.width);
            double sum[4] = {};
            for (png_uint_32 row = rows.begin; row < rows.end; ++row) {
                for (png_uint_32 column = columns.begin; column < columns.end; ++column) {
                    const png_byte* pixel = &in.rgba[(std::size_t{row} * in.width + column) * 4];
                    for (int channel = 0; channel < 3; ++channel) sum[channel] += pixel[channel] * pixel[3];
                    sum[3] += pixel[3];
                }
            }
            const double count = double(rows.end - rows.begin) * (columns.end - columns.begin);
            png_byte* pixel = &out.rgba[(std::size_t{y} * size + x) * 4];
            for (int channel = 0; channel < 3; ++channel)
                pixel[channel] = static_cast<png_byte>(sum[3] > 0 ? sum[channel] / sum[3] + 0.5 : 0);
            pixel[3] = static_cast<png_byte>(sum[3] / count + 0.5);
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const long size = argc == 4 ? std::strtol(argv[3], nullptr, 10) : 0;
    if (size <= 0 || size > 4096) {
        std::fprintf(stderr, "usage: scale_icon INPUT.png OUTPUT.png SIZE (1 to 4096)\n");
        return 2;
    }
    Image icon;
    if (!readPng(argv[1], icon)) return 1;
    return writePng(argv[2], scale(icon, static_cast<png_uint_32>(size))) ? 0 : 1;
}
