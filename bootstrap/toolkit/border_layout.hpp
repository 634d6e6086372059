#pragma once

#include "toolkit/layout.hpp"

namespace toolkit {

// Top and bottom at full width and their minimum height, left and right between them at their
// minimum width, every other object in the centre; the theme's padding between visible regions.
// Any region may be null.
class BorderLayout : public ContainerLayout {
public:
    struct Regions {
        std::shared_ptr<CanvasObject> top;
        std::shared_ptr<CanvasObject> bottom;
        std::shared_ptr<CanvasObject> left;
        std::shared_ptr<CanvasObject> right;
    };

    explicit BorderLayout(Regions regions) : regions_(std::move(regions)) {}

    void Layout(const Objects& objects, Size size) override;
    Size MinSize(const Objects& objects) const override;

private:
    bool isRegion(const CanvasObject& object) const;

    Regions regions_;
};

}  // namespace toolkit
