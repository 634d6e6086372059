/*
 * Places up to four edge regions and gives the rest of the space to the other objects. Layout
 * works from the outside in: top and bottom take their height first, the sides get the height left
 * between them, and the centre comes last. MinSize adds up the other way, from the centre
 * outwards.
 */
#include "toolkit/border_layout.hpp"

#include "toolkit/theme.hpp"

namespace toolkit {
namespace {

// A null or hidden region takes no space and no padding.
bool shown(const std::shared_ptr<CanvasObject>& region) { return region && region->Visible(); }

}  // namespace

bool BorderLayout::isRegion(const CanvasObject& object) const {
    // Compared by address: a region may also be among the container's objects and must not be laid
    // out as centre.
    for (const auto* region : {&regions_.top, &regions_.bottom, &regions_.left, &regions_.right})
        if (region->get() == &object) return true;
    return false;
}

void BorderLayout::Layout(const Objects& objects, Size size) {
    const float padding = themeSize("padding");
    float top = 0;
    float bottom = 0;
    float left = 0;
    float right = 0;
    if (shown(regions_.top)) {
        const float height = regions_.top->MinSize().height;
        regions_.top->Resize({size.width, height});
        regions_.top->Move({0, 0});
        top = height + padding;
    }
    if (shown(regions_.bottom)) {
        const float height = regions_.bottom->MinSize().height;
        regions_.bottom->Resize({size.width, height});
        regions_.bottom->Move({0, size.height - height});
        bottom = height + padding;
    }
    // With a height of 100, only a top of 20 and a padding of 4, 76 remain.
    const float middleHeight = size.height - top - bottom;
    if (shown(regions_.left)) {
        const float width = regions_.left->MinSize().width;
        regions_.left->Resize({width, middleHeight});
        regions_.left->Move({0, top});
        left = width + padding;
    }
    if (shown(regions_.right)) {
        const float width = regions_.right->MinSize().width;
        regions_.right->Resize({width, middleHeight});
        regions_.right->Move({size.width - width, top});
        right = width + padding;
    }
    for (const auto& object : objects) {
        if (!object->Visible() || isRegion(*object)) continue;
        object->Resize({size.width - left - right, middleHeight});
        object->Move({left, top});
    }
}

Size BorderLayout::MinSize(const Objects& objects) const {
    const float padding = themeSize("padding");
    Size min;
    for (const auto& object : objects)
        if (object->Visible() && !isRegion(*object)) min = min.max(object->MinSize());
    for (const auto* side : {&regions_.left, &regions_.right}) {
        if (!shown(*side)) continue;
        const Size sideMin = (*side)->MinSize();
        min = {min.width + sideMin.width + padding, std::max(min.height, sideMin.height)};
    }
    // Edges come after the sides because they span the whole row: centre 50 by 30 and left 10 by
    // 40 give 64 by 40 at padding 4, and a top of 80 by 20 makes it 80 by 64.
    for (const auto* edge : {&regions_.top, &regions_.bottom}) {
        if (!shown(*edge)) continue;
        const Size edgeMin = (*edge)->MinSize();
        min = {std::max(min.width, edgeMin.width), min.height + edgeMin.height + padding};
    }
    return min;
}

}  // namespace toolkit
