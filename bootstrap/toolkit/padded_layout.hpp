#pragma once

#include <optional>

#include "toolkit/layout.hpp"

namespace toolkit {

// Space kept free inside each edge of a container, in units.
struct Insets {
    float left = 0;
    float right = 0;
    float top = 0;
    float bottom = 0;
};

// Every object fills the container less the insets on each side. Hidden objects are placed too
// but do not count for the minimum size.
class PaddedLayout : public ContainerLayout {
public:
    // The current theme's "padding" on every side, looked up at each layout.
    PaddedLayout() = default;
    // Fixed insets, whatever the theme.
    explicit PaddedLayout(Insets insets) : insets_(insets) {}

    void Layout(const Objects& objects, Size size) override;
    Size MinSize(const Objects& objects) const override;

private:
    Insets insets() const;

    std::optional<Insets> insets_;
};

}  // namespace toolkit
