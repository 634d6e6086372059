#pragma once

#include "toolkit/canvas_object.hpp"
#include "toolkit/layout.hpp"

namespace toolkit {

// Objects arranged by a layout: laid out when made, when resized and when refreshed.
class Container : public BaseObject {
public:
    Container(std::shared_ptr<ContainerLayout> layout, toolkit::Objects objects);

    toolkit::Size MinSize() override;
    void Resize(toolkit::Size size) override;
    // Lays the objects out again at the current size, refreshes each and asks for a repaint.
    void Refresh() override;

    const toolkit::Objects& Objects() const { return objects_; }

private:
    void arrangeObjects();

    std::shared_ptr<ContainerLayout> layout_;
    toolkit::Objects objects_;
};

}  // namespace toolkit
