#pragma once

#include "toolkit/layout.hpp"

namespace toolkit {

// Every object fills the container less the theme's padding on each side.
class PaddedLayout : public ContainerLayout {
public:
    void Layout(const Objects& objects, Size size) override;
    Size MinSize(const Objects& objects) const override;
};

}  // namespace toolkit
