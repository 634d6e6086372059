/*
 * Answers lookups of colours, sizes, fonts and icons by name. BuiltinTheme searches small constant
 * tables and hands out embedded bytes, while themeColor and themeSize ask whichever theme is
 * installed. That is a BuiltinTheme until setCurrentTheme replaces it.
 */
#include "toolkit/theme.hpp"

#include <array>
#include <utility>

#include "toolkit/builtin_icons.hpp"
#include "toolkit/embedded_fonts.hpp"

namespace toolkit {
namespace {

struct NamedColor {
    std::string_view name;
    Color light;
    Color dark;
};

constexpr std::array palette = {
    NamedColor{"background", {0xF5, 0xF5, 0xF5, 0xFF}, {0x17, 0x17, 0x18, 0xFF}},
    NamedColor{"foreground", {0x1E, 0x1E, 0x1E, 0xFF}, {0xF3, 0xF3, 0xF3, 0xFF}},
    NamedColor{"primary", {0x29, 0x6F, 0xF6, 0xFF}, {0x29, 0x6F, 0xF6, 0xFF}},
    NamedColor{"button", {0xE6, 0xE6, 0xE6, 0xFF}, {0x28, 0x29, 0x2E, 0xFF}},
    NamedColor{"hover", {0x00, 0x00, 0x00, 0x0F}, {0xFF, 0xFF, 0xFF, 0x0F}},
    NamedColor{"disabled", {0xAB, 0xAB, 0xAB, 0xFF}, {0x39, 0x39, 0x3A, 0xFF}},
    NamedColor{"overlayBackground", {0xFF, 0xFF, 0xFF, 0xFF}, {0x18, 0x1D, 0x25, 0xFF}},
    NamedColor{"shadow", {0x00, 0x00, 0x00, 0x33}, {0x00, 0x00, 0x00, 0x66}},
};

struct NamedSize {
    std::string_view name;
    float value;
};

constexpr std::array sizes = {
    NamedSize{"text", 13},       NamedSize{"innerPadding", 8}, NamedSize{"padding", 4},
    NamedSize{"inlineIcon", 20}, NamedSize{"lineSpacing", 4},
};

// A function-local static is built on first use, so the theme is ready even for a lookup made
// during static initialisation.
std::shared_ptr<const Theme>& installedTheme() {
    static std::shared_ptr<const Theme> theme = std::make_shared<BuiltinTheme>();
    return theme;
}

}  // namespace

Color BuiltinTheme::Color(std::string_view name, Variant variant) const {
    // A theme fixed to Dark gives the dark "background" even though preferredVariant says Light.
    const Variant used = fixedVariant_.value_or(variant);
    for (const NamedColor& entry : palette)
        if (entry.name == name) return used == Variant::Dark ? entry.dark : entry.light;
    return {};
}

Resource BuiltinTheme::Font(TextStyle style) const {
    return style.bold ? Resource{"DejaVuSans-Bold.ttf", embeddedBoldFont()}
                      : Resource{"DejaVuSans.ttf", embeddedRegularFont()};
}

Resource BuiltinTheme::Icon(std::string_view name) const {
    if (name == "information") return {"information.png", informationIcon()};
    // The requested name is kept, but the content is empty.
    return {std::string(name), {}};
}

float BuiltinTheme::Size(std::string_view name) const {
    for (const NamedSize& entry : sizes)
        if (entry.name == name) return entry.value;
    return 0;
}

// The reference does not keep the theme alive, so it must not be held across setCurrentTheme,
// which drops the old theme.
const Theme& currentTheme() { return *installedTheme(); }

// The theme must not be null, since currentTheme dereferences it.
void setCurrentTheme(std::shared_ptr<const Theme> theme) { installedTheme() = std::move(theme); }

Variant preferredVariant() { return Variant::Light; }

Color themeColor(std::string_view name) { return currentTheme().Color(name, preferredVariant()); }

float themeSize(std::string_view name) { return currentTheme().Size(name); }

}  // namespace toolkit
