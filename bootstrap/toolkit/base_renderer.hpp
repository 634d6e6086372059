#pragma once

#include "toolkit/widget.hpp"

namespace toolkit {

// Renderer base: holds the canvas objects that the toolkit paints for the widget, in order.
class BaseRenderer : public WidgetRenderer {
public:
    explicit BaseRenderer(toolkit::Objects objects) : objects_(std::move(objects)) {}

    const toolkit::Objects& Objects() const override { return objects_; }

private:
    toolkit::Objects objects_;
};

}  // namespace toolkit
