/*
 * Checks the geometry that the border and padded layouts give their objects, and which colours,
 * fonts and fallbacks the built-in theme answers with. The layout tests give boxes known minimum
 * sizes, lay them out through a container or the layout itself, and compare position and size
 * together as a Placement. The current theme is shared state, so a test that replaces it has to
 * put the built-in one back.
 */
#include <gtest/gtest.h>

#include "toolkit/border_layout.hpp"
#include "toolkit/container.hpp"
#include "toolkit/padded_layout.hpp"
#include "toolkit/rectangle.hpp"
#include "toolkit/theme.hpp"

namespace toolkit {
namespace {

std::shared_ptr<Rectangle> box(Size minSize) {
    auto rectangle = std::make_shared<Rectangle>();
    rectangle->SetMinSize(minSize);
    return rectangle;
}

struct Placement {
    Position position;
    Size size;
    bool operator==(const Placement&) const = default;
};

Placement placementOf(CanvasObject& object) { return {object.Position(), object.Size()}; }

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Placement; failures then show numbers instead of raw bytes.
void PrintTo(const Placement& p, std::ostream* os) {
    *os << "(" << p.position.x << ", " << p.position.y << ") " << p.size.width << " x " << p.size.height;
}

TEST(BorderLayout, PlacesRegionsWithThePaddingBetweenThem) {
    const float padding = themeSize("padding");
    // The literal numbers below are worked out for a padding of 4, so the test stops here if that
    // changes.
    ASSERT_EQ(padding, 4);
    auto top = box({128, 152});
    auto bottom = box({10, 6});
    auto left = box({7, 30});
    auto right = box({9, 3});
    auto centre = box({16, 20});
    // The centre is the object in the container that is not named as a region.
    Container container(std::make_shared<BorderLayout>(BorderLayout::Regions{top, bottom, left, right}),
                        {top, bottom, left, right, centre});

    // Width: the top's 128 beats 7 + 4 + 16 + 4 + 9; height: 152 + 4 + 30 + 4 + 6.
    EXPECT_EQ(container.MinSize(), (Size{128, 196}));
    // The middle row starts at 152 + 4 = 156 and is 300 - 156 - 4 - 6 = 134 high. The centre
    // starts at 7 + 4 = 11 and is 200 - 11 - 4 - 9 = 176 wide.
    container.Resize({200, 300});
    EXPECT_EQ(placementOf(*top), (Placement{{0, 0}, {200, 152}}));
    EXPECT_EQ(placementOf(*bottom), (Placement{{0, 294}, {200, 6}}));
    EXPECT_EQ(placementOf(*left), (Placement{{0, 156}, {7, 134}}));
    EXPECT_EQ(placementOf(*right), (Placement{{191, 156}, {9, 134}}));
    EXPECT_EQ(placementOf(*centre), (Placement{{11, 156}, {176, 134}}));
}

TEST(BorderLayout, HiddenAndMissingRegionsTakeNoSpace) {
    auto top = box({50, 10});
    auto centre = box({20, 20});
    top->Hide();
    Container container(std::make_shared<BorderLayout>(BorderLayout::Regions{.top = top}), {top, centre});
    // Neither the hidden top's height of 10 nor the padding next to it counts, so the centre's own
    // minimum remains.
    EXPECT_EQ(container.MinSize(), (Size{20, 20}));
    container.Resize({40, 30});
    EXPECT_EQ(placementOf(*centre), (Placement{{0, 0}, {40, 30}}));
}

TEST(PaddedLayout, InsetsByThePaddingAndIgnoresHiddenObjectsForTheMinimum) {
    auto shown = box({10, 5});
    auto hidden = box({50, 50});
    hidden->Hide();
    Container container(std::make_shared<PaddedLayout>(), {shown, hidden});
    // 10 + 2 * 4 = 18 and 5 + 2 * 4 = 13; counting the hidden box would give 58 x 58.
    EXPECT_EQ(container.MinSize(), (Size{18, 13}));
    EXPECT_EQ(container.Size(), (Size{18, 13})) << "a container starts at its minimum size";
    container.Resize({30, 20});
    EXPECT_EQ(placementOf(*shown), (Placement{{4, 4}, {22, 12}}));
    // Hidden objects still receive a place, the same one as the shown object.
    EXPECT_EQ(placementOf(*hidden), (Placement{{4, 4}, {22, 12}}));
}

TEST(PaddedLayout, FixedInsetsPlaceEveryObjectAndCountOnlyTheShownOnes) {
    struct Case {
        const char* name;
        Insets insets;
        bool hidden;
        Size container;
        Size wantMin;
        Placement want;
    };
    // The insets {1, 2, 3, 4} are left, right, top and bottom: in 30 x 20 the child sits at (1, 3)
    // with size 30 - 3 = 27 by 20 - 7 = 13. A container 2 wide with insets of 4 and 4 gives 2 - 8
    // = -6, which is not clamped to 0.
    const Case cases[] = {
        {"left and right", {.left = 4, .right = 4}, false, {20, 6}, {18, 10}, {{4, 0}, {12, 6}}},
        {"every side its own", {1, 2, 3, 4}, false, {30, 20}, {13, 17}, {{1, 3}, {27, 13}}},
        {"a hidden object is placed, not counted", {.left = 4, .right = 4}, true, {20, 6}, {8, 0}, {{4, 0}, {12, 6}}},
        {"negative sizes are passed on", {.left = 4, .right = 4}, true, {2, 6}, {8, 0}, {{4, 0}, {-6, 6}}},
        {"no insets", {}, false, {30, 20}, {10, 10}, {{0, 0}, {30, 20}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto child = box({10, 10});
        if (c.hidden) child->Hide();
        PaddedLayout layout(c.insets);
        const Objects objects{child};
        EXPECT_EQ(layout.MinSize(objects), c.wantMin);
        layout.Layout(objects, c.container);
        EXPECT_EQ(placementOf(*child), c.want);
    }
}

// A theme whose padding is 2.
struct NarrowPadding : BuiltinTheme {
    // Other names still get the built-in sizes.
    float Size(std::string_view name) const override { return name == "padding" ? 2 : BuiltinTheme::Size(name); }
};

TEST(PaddedLayout, ThemePaddingIsLookedUpAtEachLayout) {
    auto child = box({10, 10});
    // The layout is made before the theme changes, so a padding remembered at construction would
    // show up as an unchanged minimum.
    PaddedLayout layout;
    const Objects objects{child};
    EXPECT_EQ(layout.MinSize(objects), (Size{18, 18}));
    setCurrentTheme(std::make_shared<NarrowPadding>());
    const Size min = layout.MinSize(objects);
    layout.Layout(objects, {20, 20});
    // Restored before the checks, which look only at results already stored: 10 + 2 * 2 = 14, and
    // 20 - 2 * 2 = 16.
    setCurrentTheme(std::make_shared<BuiltinTheme>());
    EXPECT_EQ(min, (Size{14, 14}));
    EXPECT_EQ(placementOf(*child), (Placement{{2, 2}, {16, 16}}));
}

// The palette and sizes themselves show where they are used: in the painted pixels and the
// layouts' geometry. Here: which palette answers, and what unknown names fall back to.
TEST(BuiltinTheme, FixedDarkVariantIgnoresTheVariantAskedFor) {
    const BuiltinTheme dark(Variant::Dark);
    const BuiltinTheme following;
    EXPECT_EQ(dark.Color("foreground", Variant::Light), following.Color("foreground", Variant::Dark));
    // Guards the check above, which would prove nothing if both variants had the same colour.
    EXPECT_NE(following.Color("foreground", Variant::Light), following.Color("foreground", Variant::Dark));
    for (const bool bold : {false, true}) {
        const Resource font = dark.Font({.bold = bold});
        // Stops the test before the indexing below could run past a short or empty font.
        ASSERT_GT(font.content.size(), 4u) << font.name;
        EXPECT_EQ(font.content[0], 0) << "a TrueType file starts with version 1.0";
        EXPECT_EQ(font.content[1], 1);
    }
    // Compares where the bytes lie, not what they hold: bold and regular must come from different
    // data.
    EXPECT_NE(dark.Font({.bold = true}).content.data(), dark.Font({}).content.data());
}

TEST(BuiltinTheme, UnknownNamesAreTransparentZeroAndEmpty) {
    const BuiltinTheme theme;
    for (const Variant variant : {Variant::Light, Variant::Dark})
        EXPECT_EQ(theme.Color("no such colour", variant), (Color{0, 0, 0, 0}));
    EXPECT_EQ(theme.Size("no such size"), 0);
    const Resource icon = theme.Icon("no such icon");
    // The name asked for is kept even though there is no content.
    EXPECT_EQ(icon.name, "no such icon");
    EXPECT_TRUE(icon.content.empty());
    EXPECT_FALSE(theme.Icon("information").content.empty()) << "the one known icon";
}

}  // namespace
}  // namespace toolkit
