#include "splash/ui_paddedlayout.hpp"

namespace zorvik {

void paddedLayout::Layout(const toolkit::Objects& objects, toolkit::Size size) {
    // Negative sizes of a container smaller than its insets are passed on as they are.
    for (const auto& object : objects) {
        object->Resize({size.width - (left + right), size.height - (top + bottom)});
        object->Move({left, top});
    }
}

toolkit::Size paddedLayout::MinSize(const toolkit::Objects& objects) const {
    toolkit::Size min;
    for (const auto& object : objects)
        if (object->Visible()) min = min.max(object->MinSize());
    return {min.width + (left + right), min.height + (top + bottom)};
}

}  // namespace zorvik
