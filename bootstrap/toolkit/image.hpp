#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "toolkit/cairo_handles.hpp"
#include "toolkit/canvas_object.hpp"
#include "toolkit/resource.hpp"

namespace toolkit {

// A PNG picture scaled to the image's bounds when painted. The pixels are decoded when first
// needed and only at the size needed: a large picture shown small costs neither the time nor the
// memory of its full size.
class Image : public BaseObject {
public:
    // Keeps its own copy of the bytes. Fails with "decode <name>: <reason>" when they hold no PNG
    // header this image can read; damage further on makes the picture paint nothing.
    static zorvik::Result<std::shared_ptr<Image>> FromBytes(std::string name, std::span<const unsigned char> bytes);

    Resource resource() const { return {name_, bytes_}; }
    // The picture shrunk by the largest whole factor that still covers width × height pixels, as
    // premultiplied ARGB; a surface in an error state when the bytes are damaged.
    SurfacePtr surfaceCovering(int width, int height) const;

private:
    Image(std::string name, std::vector<unsigned char> bytes, int width, int height);

    std::string name_;
    std::vector<unsigned char> bytes_;
    int width_;
    int height_;
    mutable std::mutex mutex_;
    mutable SurfacePtr decoded_;
    mutable int decodedFactor_ = 0;
};

}  // namespace toolkit
