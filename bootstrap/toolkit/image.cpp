#include "toolkit/image.hpp"

#include <cstring>

namespace toolkit {
namespace {

struct ByteReader {
    std::span<const unsigned char> rest;
};

cairo_status_t readBytes(void* closure, unsigned char* data, unsigned int length) {
    auto* reader = static_cast<ByteReader*>(closure);
    if (length > reader->rest.size()) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, reader->rest.data(), length);
    reader->rest = reader->rest.subspan(length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

Image::Image(std::string name, std::vector<unsigned char> bytes, SurfacePtr surface)
    : name_(std::move(name)), bytes_(std::move(bytes)), surface_(std::move(surface)) {}

zorvik::Result<std::shared_ptr<Image>> Image::FromBytes(std::string name, std::span<const unsigned char> bytes) {
    ByteReader reader{bytes};
    SurfacePtr surface(cairo_image_surface_create_from_png_stream(readBytes, &reader));
    if (const cairo_status_t status = cairo_surface_status(surface.get()); status != CAIRO_STATUS_SUCCESS)
        return zorvik::fail("decode " + name + ": " + cairo_status_to_string(status));
    return std::shared_ptr<Image>(new Image(std::move(name), {bytes.begin(), bytes.end()}, std::move(surface)));
}

}  // namespace toolkit
