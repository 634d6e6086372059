#pragma once

#include <string>
#include <vector>

#include "base/error.hpp"
#include "toolkit/cairo_handles.hpp"
#include "toolkit/canvas_object.hpp"
#include "toolkit/resource.hpp"

namespace toolkit {

enum class ImageFill { Stretch };

// A picture decoded once from PNG bytes and scaled to the image's bounds when painted.
class Image : public BaseObject {
public:
    // Keeps its own copy of the bytes. Fails with "decode <name>: <reason>" when they are no PNG.
    static zorvik::Result<std::shared_ptr<Image>> FromBytes(std::string name, std::span<const unsigned char> bytes);

    Resource resource() const { return {name_, bytes_}; }
    cairo_surface_t* surface() const { return surface_.get(); }

    ImageFill FillMode = ImageFill::Stretch;

private:
    Image(std::string name, std::vector<unsigned char> bytes, SurfacePtr surface);

    std::string name_;
    std::vector<unsigned char> bytes_;
    SurfacePtr surface_;
};

}  // namespace toolkit
