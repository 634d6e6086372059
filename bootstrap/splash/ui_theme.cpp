/*
 * Overrides a handful of theme values by name and passes the other names, and all fonts and icons,
 * on to the parent theme.
 */
#include "splash/ui_theme.hpp"

namespace zorvik {

toolkit::Color uiTheme::Color(std::string_view name, toolkit::Variant variant) const {
    if (name == "background") return {0, 0, 0, 0};
    if (name == "primary") return {0x55, 0x55, 0x55, 0xFF};
    if (name == "foreground") return {0xFF, 0xFF, 0xFF, 0xFF};
    return parent->Color(name, variant);
}

toolkit::Resource uiTheme::Font(toolkit::TextStyle style) const { return parent->Font(style); }

toolkit::Resource uiTheme::Icon(std::string_view name) const { return parent->Icon(name); }

float uiTheme::Size(std::string_view name) const {
    // Applied to the parent's text size at each lookup, so 20 there becomes 14 here.
    constexpr float textScale = 0.7f;
    if (name == "padding") return 0;
    if (name == "text") return parent->Size("text") * textScale;
    return parent->Size(name);
}

}  // namespace zorvik
