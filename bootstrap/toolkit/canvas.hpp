#pragma once

#include <memory>

#include "toolkit/canvas_object.hpp"

namespace toolkit {

// The root of what a window shows: one content object at the origin, never smaller than the
// content's minimum size. The window owns one and presents what the painter makes of it.
class Canvas {
public:
    // Takes the content's minimum size at once if that is larger than the current size.
    void SetContent(std::shared_ptr<CanvasObject> content);
    std::shared_ptr<CanvasObject> Content() const;

    void Resize(toolkit::Size size);
    toolkit::Size Size() const;

    // Lays the content out again at its current size, refreshes every object in it and asks for
    // a repaint.
    void Refresh();

private:
    void fitContent();

    std::shared_ptr<CanvasObject> content_;
    toolkit::Size size_;
};

}  // namespace toolkit
