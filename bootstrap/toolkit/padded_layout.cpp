#include "toolkit/padded_layout.hpp"

#include "toolkit/theme.hpp"

namespace toolkit {

void PaddedLayout::Layout(const Objects& objects, Size size) {
    const float padding = themeSize("padding");
    for (const auto& object : objects) {
        object->Resize({size.width - 2 * padding, size.height - 2 * padding});
        object->Move({padding, padding});
    }
}

Size PaddedLayout::MinSize(const Objects& objects) const {
    const float padding = themeSize("padding");
    Size min;
    for (const auto& object : objects)
        if (object->Visible()) min = min.max(object->MinSize());
    return {min.width + 2 * padding, min.height + 2 * padding};
}

}  // namespace toolkit
