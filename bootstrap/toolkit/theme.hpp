#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "toolkit/geometry.hpp"
#include "toolkit/resource.hpp"

namespace toolkit {

enum class Variant { Light, Dark };

struct TextStyle {
    bool bold = false;
};

// What widgets ask for their colours, fonts, icons and sizes, by name.
class Theme {
public:
    virtual ~Theme() = default;

    virtual toolkit::Color Color(std::string_view name, Variant variant) const = 0;
    virtual Resource Font(TextStyle style) const = 0;
    virtual Resource Icon(std::string_view name) const = 0;
    virtual float Size(std::string_view name) const = 0;
};

// The toolkit's own theme: the embedded fonts, a light and a dark palette, the icon
// "information" and its sizes.
// Unknown colours are fully transparent, unknown sizes 0, unknown icons empty.
class BuiltinTheme : public Theme {
public:
    // With a fixed variant every colour comes from that palette, whatever variant is asked for.
    explicit BuiltinTheme(std::optional<Variant> fixedVariant = std::nullopt) : fixedVariant_(fixedVariant) {}

    toolkit::Color Color(std::string_view name, Variant variant) const override;
    Resource Font(TextStyle style) const override;
    Resource Icon(std::string_view name) const override;
    float Size(std::string_view name) const override;

private:
    std::optional<Variant> fixedVariant_;
};

// The theme that every widget and layout consults; the built-in one until another is installed.
// Install once, before any widget exists.
const Theme& currentTheme();
void setCurrentTheme(std::shared_ptr<const Theme> theme);

// The user's light or dark preference, passed with every colour lookup. There is no desktop
// setting to follow yet, so it is light.
Variant preferredVariant();

// Shorthands for lookups in the current theme with the user's preference.
Color themeColor(std::string_view name);
float themeSize(std::string_view name);

}  // namespace toolkit
