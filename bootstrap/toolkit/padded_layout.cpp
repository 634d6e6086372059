/*
 * Gives every object the same inset rectangle, so they lie on top of each other, and derives the
 * container's minimum size from the visible ones.
 */
#include "toolkit/padded_layout.hpp"

#include "toolkit/theme.hpp"

namespace toolkit {

void PaddedLayout::Layout(const Objects& objects, Size size) {
    const Insets inset = insets();
    // Negative sizes of a container smaller than its insets are passed on as they are.
    for (const auto& object : objects) {
        object->Resize({size.width - (inset.left + inset.right), size.height - (inset.top + inset.bottom)});
        object->Move({inset.left, inset.top});
    }
}

Size PaddedLayout::MinSize(const Objects& objects) const {
    const Insets inset = insets();
    Size min;
    for (const auto& object : objects)
        if (object->Visible()) min = min.max(object->MinSize());
    // With padding 4 on every side, a minimum of 30 by 10 becomes 38 by 18.
    return {min.width + (inset.left + inset.right), min.height + (inset.top + inset.bottom)};
}

Insets PaddedLayout::insets() const {
    if (insets_) return *insets_;
    const float padding = themeSize("padding");
    return {padding, padding, padding, padding};
}

}  // namespace toolkit
