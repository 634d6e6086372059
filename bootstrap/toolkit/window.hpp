#pragma once

#include "toolkit/canvas.hpp"

namespace toolkit {

// A top-level window. So far the part that needs no display: its canvas, which holds the content.
class Window {
public:
    toolkit::Canvas& Canvas() { return canvas_; }

private:
    toolkit::Canvas canvas_;
};

}  // namespace toolkit
