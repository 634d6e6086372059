/*
 * Answers theme lookups by name: a few names get the splash's own values, the rest go to the
 * parent, which must not be null.
 */
#include "splash/splash_theme.hpp"

namespace zorvik {

toolkit::Color SplashTheme::Color(std::string_view name, toolkit::Variant variant) const {
    if (name == "background") return {0, 0, 0, 0};
    if (name == "primary") return {0x55, 0x55, 0x55, 0xFF};
    if (name == "foreground") return {0xFF, 0xFF, 0xFF, 0xFF};
    return parent_->Color(name, variant);
}

toolkit::Resource SplashTheme::Font(toolkit::TextStyle style) const { return parent_->Font(style); }

toolkit::Resource SplashTheme::Icon(std::string_view name) const { return parent_->Icon(name); }

float SplashTheme::Size(std::string_view name) const {
    constexpr float textScale = 0.7f;
    if (name == "padding") return 0;
    // The parent is asked first, so its own text size still counts: 10 there gives 7 here.
    if (name == "text") return parent_->Size("text") * textScale;
    return parent_->Size(name);
}

}  // namespace zorvik
