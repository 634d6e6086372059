// The splash without a display: theme, content geometry and painted pixels.
#include <gtest/gtest.h>

#include "data/bindata.hpp"
#include "splash/splash_theme.hpp"
#include "splash/ui.hpp"
#include "support/process.hpp"
#include "toolkit/painter.hpp"
#include "toolkit/text.hpp"

namespace zorvik {
namespace {

using toolkit::Color;
using toolkit::Position;
using toolkit::Size;
using toolkit::Variant;

// The splash's theme for every test of this program, installed before any widget exists.
class SplashThemeInstalled : public testing::Environment {
    void SetUp() override {
        toolkit::setCurrentTheme(std::make_shared<SplashTheme>(std::make_shared<toolkit::BuiltinTheme>(Variant::Dark)));
    }
};
// Registration happens while globals are initialised, and googletest calls SetUp once before the
// first test. It also takes ownership of the object, so nothing here may delete it.
const auto* const splashTheme = testing::AddGlobalTestEnvironment(new SplashThemeInstalled);

// Loaded on first use and kept until the program ends, which lets iconBytes hand out a view of it.
// The result of Asset is dereferenced without a check, so the asset has to exist.
const std::string& icon() {
    static const std::string bytes = *data::Asset("icon.png");
    return bytes;
}

std::span<const unsigned char> iconBytes() {
    return {reinterpret_cast<const unsigned char*>(icon().data()), icon().size()};
}

// Adds one level only, since an object's position is relative to its parent. Deeper objects need a
// chain of calls, outermost first: the border at (4, 0), then the picture 12 further down, gives
// (4, 12).
Position absolute(const toolkit::CanvasObject& object, Position parent) {
    return {parent.x + object.Position().x, parent.y + object.Position().y};
}

// What the splash's own values are shows in the painted splash and its geometry below (the
// transparent background, the grey bar, the white label, no padding between picture and bar);
// here, what it leaves to its parent.
TEST(SplashTheme, AnswersAlikeForBothVariantsAndTakesTheRestFromItsParent) {
    const auto parent = std::make_shared<toolkit::BuiltinTheme>(Variant::Dark);
    const SplashTheme theme(parent);
    for (const char* name : {"background", "primary", "foreground", "button", "overlayBackground", "unknown"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(theme.Color(name, Variant::Light), theme.Color(name, Variant::Dark));
    }
    // The light variant is asked of the splash's theme but the dark one of the parent, so a theme
    // that merely passed the variant on would fail wherever the parent's two differ.
    for (const char* name : {"button", "hover", "disabled", "overlayBackground", "shadow", "unknown"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(theme.Color(name, Variant::Light), parent->Color(name, Variant::Dark));
    }
    for (const char* name : {"background", "primary", "foreground"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(theme.Color(name, Variant::Dark), parent->Color(name, Variant::Dark)) << "the splash's own";
    }
    for (const char* name : {"innerPadding", "inlineIcon", "lineSpacing", "unknown"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(theme.Size(name), parent->Size(name));
    }
    EXPECT_GT(theme.Size("text"), 0);
    EXPECT_LT(theme.Size("text"), parent->Size("text")) << "smaller text than the parent's";
    for (const bool bold : {false, true}) {
        // Comparing the data pointers shows that the parent's own bytes are handed on, not an
        // equal copy of them.
        EXPECT_EQ(theme.Font({.bold = bold}).content.data(), parent->Font({.bold = bold}).content.data());
    }
    EXPECT_EQ(theme.Icon("information").content.data(), parent->Icon("information").content.data());
}

// The splash as WithUI builds it, in a window without a native one.
struct Splash {
    // The size is requested before the content is set, so that the content's minimum height of 172
    // has a smaller request, 150, to push up.
    Splash() {
        ui.SetWindow(app, window);
        window.Resize({136, 150});
        window.SetContent(*splashContent(ui, iconBytes()));
    }

    // These accessors walk down by child index: the outer container holds the border, whose
    // children are the icon's container (0) and the bar's (1). The static casts are unchecked, so
    // a change to the content's layout must be followed here; a missing child makes at() throw.
    toolkit::Container& outer() { return static_cast<toolkit::Container&>(*window.Content()); }
    toolkit::Container& border() { return static_cast<toolkit::Container&>(*outer().Objects().at(0)); }
    toolkit::Container& barContainer() { return static_cast<toolkit::Container&>(*border().Objects().at(1)); }
    ProgressBar& bar() { return dynamic_cast<ProgressBar&>(*barContainer().Objects().at(0)); }
    toolkit::Text& label() { return static_cast<toolkit::Text&>(*bar().Renderer().Objects().at(2)); }

    // The handle is given the application and the window, so it is declared after them and
    // destroyed before them.
    toolkit::Application app;
    toolkit::Window window;
    UI ui;
};

TEST(SplashContent, GrowsTheRequestedSizeToItsMinimumAndPlacesPictureAndBar) {
    Splash splash;
    auto& outer = splash.outer();
    auto& border = splash.border();
    auto& iconContainer = static_cast<toolkit::Container&>(*border.Objects().at(0));
    auto& barContainer = splash.barContainer();
    auto& picture = *iconContainer.Objects().at(0);
    const Position borderAt = absolute(border, {});
    const Position iconAt = absolute(iconContainer, borderAt);
    const Position barContainerAt = absolute(barContainer, borderAt);
    struct Case {
        const char* name;
        toolkit::CanvasObject& object;
        Size min;
        Position at;
        Size size;
    };
    // The sizes add up from the inside: 12 + 128 + 12 is the icon container's 152, and 16 + 4 the
    // bar container's 20. Together they make 172 high, and 4 + 128 + 4 makes 136 wide. The bar
    // needs only 16 of width but is stretched to 128.
    const Case cases[] = {
        {"icon inset container", iconContainer, {128, 152}, iconAt, {128, 152}},
        {"picture", picture, {128, 128}, absolute(picture, iconAt), {128, 128}},
        {"bar inset container", barContainer, {16, 20}, barContainerAt, {128, 20}},
        {"progress bar", splash.bar(), {16, 16}, absolute(splash.bar(), barContainerAt), {128, 16}},
        {"whole content", outer, {136, 172}, {0, 0}, {136, 172}},
    };
    // Positions within the whole content, matched to the cases by index, so both lists must keep
    // the same order.
    const Position wantAt[] = {{4, 0}, {4, 12}, {4, 152}, {4, 152}, {0, 0}};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.object.MinSize(), c.min);
        EXPECT_EQ(c.at, wantAt[i]);
        EXPECT_EQ(c.object.Size(), c.size);
    }
    EXPECT_EQ(splash.window.Canvas().Size(), (Size{136, 172})) << "136 x 150 was requested";
    EXPECT_EQ(splash.bar().Max, 1);
    EXPECT_EQ(splash.label().Content, "") << "the label shows the progress text, none yet, not the percentage";
}

TEST(SplashContent, PaintsTheIconAndTheBarOnAClearBackground) {
    Splash splash;
    splash.ui.SetProgress("", 0.5, 1);
    splash.window.Canvas().PrepareFrame();  // reports show from the next frame on
    const toolkit::Picture picture = toolkit::paint(splash.window.Canvas(), 1);
    ASSERT_TRUE(picture.writePng(test::buildPath("tests/splash/splash.png")).has_value());  // kept for a look
    ASSERT_EQ(picture.width(), 136);
    ASSERT_EQ(picture.height(), 172);
    constexpr Color clear{0, 0, 0, 0};
    constexpr Color barBackground{0x16, 0x16, 0x18, 0xFF};
    constexpr Color primary{0x55, 0x55, 0x55, 0xFF};
    EXPECT_EQ(picture.pixel(0, 0), clear) << "top left corner";
    EXPECT_EQ(picture.pixel(68, 6), clear) << "the inset above the picture";
    EXPECT_EQ(picture.pixel(2, 76), clear) << "the outer inset left of the picture";
    EXPECT_EQ(picture.pixel(68, 170), clear) << "the inset below the bar";
    EXPECT_EQ(picture.pixel(68, 76).a, 0xFF) << "the middle of the icon";
    EXPECT_NE(picture.pixel(68, 76), barBackground);
    EXPECT_EQ(picture.pixel(6, 160), barBackground) << "the bar's frame";
    EXPECT_EQ(picture.pixel(20, 160), primary) << "the half that is done";
    EXPECT_EQ(picture.pixel(120, 160), barBackground) << "the half to do";
}

TEST(SplashContent, PaintsTheBarsLabelInWhite) {
    Splash splash;
    splash.ui.SetProgress("%percent%", 0, 1);
    splash.window.Canvas().PrepareFrame();  // reports show from the next frame on
    // At four pixels per unit the strokes of the label's "0" cover whole pixels.
    constexpr int scale = 4;
    const toolkit::Picture picture = toolkit::paint(splash.window.Canvas(), scale);
    constexpr Color white{0xFF, 0xFF, 0xFF, 0xFF};
    int whitePixels = 0;
    // Scans just the bar's rectangle, scaled to pixels: rows 608 to 671 and columns 16 to 527.
    // Only exact white counts, so blended edges of the strokes add nothing.
    for (int y = 152 * scale; y < 168 * scale; ++y)
        for (int x = 4 * scale; x < 132 * scale; ++x) whitePixels += picture.pixel(x, y) == white;
    EXPECT_GT(whitePixels, 0);
}

}  // namespace
}  // namespace zorvik
