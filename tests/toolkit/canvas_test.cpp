/*
 * Checks that a canvas never gets smaller than its content's minimum, and that a refresh lays the
 * content out anew and asks for a repaint.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "toolkit/canvas.hpp"
#include "toolkit/container.hpp"
#include "toolkit/padded_layout.hpp"
#include "toolkit/rectangle.hpp"
#include "toolkit/repaint.hpp"

namespace toolkit {
namespace {

TEST(Canvas, GrowsToTheContentsMinimumAsSoonAsContentIsSet) {
    auto inner = std::make_shared<Rectangle>();
    inner->SetMinSize({128, 164});
    auto content = std::make_shared<Container>(std::make_shared<PaddedLayout>(), Objects{inner});
    Canvas canvas;
    canvas.Resize({136, 150});
    canvas.SetContent(content);
    // The padding adds 4 on each side: 128 + 8 = 136 just fits the width, while 164 + 8 = 172
    // pushes the height up from 150.
    EXPECT_EQ(canvas.Size(), (Size{136, 172}));
    EXPECT_EQ(content->Size(), (Size{136, 172}));
    EXPECT_EQ(inner->Size(), (Size{128, 164}));
    canvas.Resize({200, 100});
    EXPECT_EQ(canvas.Size(), (Size{200, 172})) << "never below the content's minimum";
    EXPECT_EQ(inner->Size(), (Size{192, 164}));
}

TEST(Canvas, RefreshLaysOutAgainAndRequestsARepaint) {
    auto inner = std::make_shared<Rectangle>();
    Canvas canvas;
    canvas.Resize({50, 40});
    canvas.SetContent(std::make_shared<Container>(std::make_shared<PaddedLayout>(), Objects{inner}));
    // A wrong size set by hand, which only a new layout turns back into 42 x 32.
    inner->Resize({1, 1});
    std::atomic<int> requests = 0;
    setRepaintHook([&requests] { ++requests; });
    canvas.Refresh();
    // The hook refers to a local variable, so it must be gone before the test returns.
    setRepaintHook({});
    EXPECT_EQ(inner->Size(), (Size{42, 32}));
    EXPECT_GE(requests, 1);
}

}  // namespace
}  // namespace toolkit
