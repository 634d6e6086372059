#pragma once

#include "toolkit/widget.hpp"

namespace zorvik {

// Renderer base: holds the canvas objects that the toolkit paints for the widget, in order.
class BaseRenderer : public toolkit::WidgetRenderer {
public:
    explicit BaseRenderer(toolkit::Objects objects) : objects(std::move(objects)) {}

    const toolkit::Objects& Objects() const override { return objects; }
    void Destroy() override {}

protected:
    toolkit::Objects objects;
};

}  // namespace zorvik
