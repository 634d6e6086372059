#pragma once

#include "toolkit/canvas_object.hpp"

namespace toolkit {

// How a container places its objects: sizes and positions from the container's size, and the
// container's minimum size from its objects.
class ContainerLayout {
public:
    virtual ~ContainerLayout() = default;

    virtual void Layout(const Objects& objects, Size size) = 0;
    virtual Size MinSize(const Objects& objects) const = 0;
};

}  // namespace toolkit
