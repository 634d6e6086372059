#pragma once

#include "toolkit/layout.hpp"

namespace zorvik {

// Fixed insets around every object of a container; hidden objects are placed too but do not count
// for the minimum size.
struct paddedLayout : toolkit::ContainerLayout {
    paddedLayout(float left, float right, float top, float bottom)
        : left(left), right(right), top(top), bottom(bottom) {}

    void Layout(const toolkit::Objects& objects, toolkit::Size size) override;
    toolkit::Size MinSize(const toolkit::Objects& objects) const override;

    float left;
    float right;
    float top;
    float bottom;
};

}  // namespace zorvik
