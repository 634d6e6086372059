#pragma once

#include <span>
#include <string>

namespace toolkit {

// Named bytes: a font, an icon, a picture. The bytes are not owned; they live in the program image
// or with whoever made the resource.
struct Resource {
    std::string name;
    std::span<const unsigned char> content;
};

}  // namespace toolkit
