#pragma once

#include <memory>

#include "toolkit/theme.hpp"

namespace zorvik {

// The splash's theme: a see-through background, a grey bar, white text, no padding and text at
// 0.7 of the parent's size, for either variant. Every other lookup is the parent's answer.
class SplashTheme : public toolkit::Theme {
public:
    explicit SplashTheme(std::shared_ptr<const toolkit::Theme> parent) : parent_(std::move(parent)) {}

    toolkit::Color Color(std::string_view name, toolkit::Variant variant) const override;
    toolkit::Resource Font(toolkit::TextStyle style) const override;
    toolkit::Resource Icon(std::string_view name) const override;
    float Size(std::string_view name) const override;

private:
    std::shared_ptr<const toolkit::Theme> parent_;
};

}  // namespace zorvik
