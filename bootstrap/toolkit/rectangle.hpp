#pragma once

#include "toolkit/canvas_object.hpp"

namespace toolkit {

// A filled rectangle; its stroke is drawn inside its bounds.
class Rectangle : public BaseObject {
public:
    explicit Rectangle(Color fill = {}) : FillColor(fill) {}

    Color FillColor;
    Color StrokeColor;
    float StrokeWidth = 0;
};

}  // namespace toolkit
