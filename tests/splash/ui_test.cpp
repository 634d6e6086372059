/*
 * Drives the splash's progress bar through its UI front end and, in some tests, as a widget on its
 * own. A report given to SetProgress stays pending until the canvas prepares a frame, which moves
 * it into the bar's Value, the label's text and the bar's width. The tests then read those back
 * from the renderer's objects or from painted pixels. The repaint hook is shared by the whole
 * process, so each test that installs one clears it again before its counter goes out of scope.
 */
#include "splash/ui.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/process.hpp"
#include "toolkit/container.hpp"
#include "toolkit/padded_layout.hpp"
#include "toolkit/painter.hpp"
#include "toolkit/rectangle.hpp"
#include "toolkit/repaint.hpp"
#include "toolkit/text.hpp"
#include "toolkit/theme.hpp"

namespace zorvik {
namespace {

// Painted pixels are compared with this for exact equality, in the frame around the bar as well as
// in its unfilled part.
constexpr toolkit::Color barBackground{0x16, 0x16, 0x18, 0xFF};

// The splash's bar in its inset container: 128 x 16 for the bar, 4 below it.
struct Splash {
    Splash() {
        ui.SetWindow(app, window);
        ui.SetProgressBar(progress);
        // The container holds the same ProgressBar the UI was given, so what a report changes is
        // what the canvas lays out and paints.
        barContainer = std::make_shared<toolkit::Container>(
            std::make_shared<toolkit::PaddedLayout>(toolkit::Insets{.bottom = 4}), toolkit::Objects{progress});
        // The height is 16 for the bar plus the inset of 4. The expected geometry follows from it:
        // with 5 left free on each side, a full bar is 128 - 10 = 118 wide and 16 - 10 = 6 high.
        window.Canvas().Resize({128, 20});
        window.Canvas().SetContent(barContainer);
    }

    // A report shows from the next frame on.
    void report(std::string_view text, double value, double max) {
        ui.SetProgress(text, value, max);
        window.Canvas().PrepareFrame();
    }

    const toolkit::Objects& objects() { return progress->Renderer().Objects(); }
    // Both casts are unchecked and rely on the renderer's order, the bar at index 1 and the label
    // at 2. If that order changes, at() still succeeds and the cast yields the wrong type.
    toolkit::Rectangle& bar() { return static_cast<toolkit::Rectangle&>(*objects().at(1)); }
    toolkit::Text& label() { return static_cast<toolkit::Text&>(*objects().at(2)); }

    // Members are destroyed in reverse order, so the UI goes before the window and the application
    // it was given.
    toolkit::Application app;
    toolkit::Window window;
    UI ui;
    const std::shared_ptr<ProgressBar> progress = std::make_shared<ProgressBar>();
    std::shared_ptr<toolkit::Container> barContainer;
};

TEST(SetProgress, SetsTheBarAndTheText) {
    struct Case {
        const char* name;
        std::string_view text;
        double value;
        double max;
        const char* wantText;
        double wantValue;
        float wantBarWidth;  // in single precision, as the bar is sized
    };
    // Text and bar are worked out separately: -1 of 2 prints -50 while the bar's value is clamped
    // to 0. Placeholders are replaced in one pass from the left. In "%max%value%" the pass takes
    // %max% first and leaves "value%", giving "2value%"; replacing %value% first would give
    // "%max1" instead. In "%%max%" the first sign starts no name and stays, so 7 gives "%7".
    const Case cases[] = {
        {"half", "", 0.5, 1, "", 0.5, 59},
        {"above max is clamped into the range", "", 3, 2, "", 1, 118},
        {"max 0 is full, integers unclamped", "%value% %max% %percent%", 5, 0, "5 0 100", 1, 118},
        {"below min is clamped", "", -0.25, 1, "", 0, 0},
        {"all three placeholders", "%value%/%max% (%percent%%)", 2, 3, "2/3 (66%)", 2.0 / 3, 118 * (2.0f / 3)},
        {"percent truncates", "%percent%", 1, 3, "33", 1.0 / 3, 118 * (1.0f / 3)},
        {"a percent sign starting no name stays", "%%max%", 1, 7, "%7", 1.0 / 7, 118 * (1.0f / 7)},
        {"an unfinished name stays", "%valu", 1, 2, "%valu", 0.5, 59},
        {"inserted digits are not scanned again", "%max%value%", 1, 2, "2value%", 0.5, 59},
        {"-1 of 2 is no hide", "%percent%", -1, 2, "-50", 0, 0},
        {"truncation toward zero", "%value% %max%", 2.9, -0.5, "2 0", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new splash for each case keeps the value and text of one report from reaching the
        // next.
        Splash splash;
        splash.report(c.text, c.value, c.max);
        EXPECT_EQ(splash.label().Content, c.wantText);
        EXPECT_EQ(splash.progress->Value, c.wantValue);
        EXPECT_EQ(splash.bar().Position(), (toolkit::Position{5, 5}));
        // The comparison is exact, so the table computes its widths in float too: 118 * (2.0f / 3)
        // rather than a rounded decimal.
        EXPECT_EQ(splash.bar().Size(), (toolkit::Size{c.wantBarWidth, 6}));
        EXPECT_TRUE(splash.progress->Visible());
    }
}

TEST(SetProgress, HideKeepsTheTextAndNothingShowsTheBarAgain) {
    Splash splash;
    splash.report("before", 1, 4);
    // Only the pair of -1 and -1 hides the bar here; the table above shows that -1 with a max of 2
    // is an ordinary report.
    splash.report("ignored", -1, -1);
    splash.window.Canvas().Refresh();  // the label asks for the text again
    EXPECT_FALSE(splash.progress->Visible());
    EXPECT_EQ(splash.label().Content, "before");
    EXPECT_EQ(splash.progress->Value, 0.25);
    EXPECT_EQ(splash.barContainer->MinSize(), (toolkit::Size{0, 4})) << "a hidden bar does not count";

    // The hidden bar still takes in new values and text, 1 of 2 giving 0.5, but a later report
    // does not make it visible.
    splash.report("after", 1, 2);
    EXPECT_FALSE(splash.progress->Visible());
    EXPECT_EQ(splash.label().Content, "after");
    EXPECT_EQ(splash.progress->Value, 0.5);
}

TEST(ProgressBar, RendererFixesAnEmptyRangeAndLabelsThePercentage) {
    struct Case {
        const char* name;
        double min, max, value;
        double wantMax;
        const char* wantLabel;
    };
    const Case cases[] = {
        {"min and max 0 become 0 and 1", 0, 0, 0.5, 1, "50%"},
        {"another range is kept", 0, 0.5, 0.25, 0.5, "50%"},
        {"the label truncates", 0, 1, 0.999, 1, "99%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgressBar bar;
        bar.Min = c.min;
        bar.Max = c.max;
        bar.Value = c.value;
        // Measuring comes before Max is read, because a range of 0 to 0 is expected to be
        // corrected by then.
        EXPECT_EQ(bar.MinSize(), (toolkit::Size{16, 16}));
        EXPECT_EQ(bar.Max, c.wantMax);
        // The reference is kept across the resize, so the test also shows that the same label
        // object is updated in place.
        auto& label = static_cast<toolkit::Text&>(*bar.Renderer().Objects().at(2));
        EXPECT_EQ(label.Content, "0%") << "nothing is laid out before the bar has a size";
        EXPECT_TRUE(label.Style.bold);
        EXPECT_EQ(label.Alignment, toolkit::TextAlign::Center);
        bar.Resize({128, 16});
        EXPECT_EQ(label.Content, c.wantLabel);
    }
}

// A refresh asks the event loop for a new frame, and that frame shows the bar's new value.
TEST(ProgressBar, RefreshAsksForARepaintThatShowsTheNewValue) {
    Splash splash;
    // At scale 1 a pixel is one canvas unit. A half full bar reaches from 5 to 5 + 59 = 64, so x =
    // 40 lies outside an empty bar and inside a half full one.
    const auto middle = [&splash] { return toolkit::paint(splash.window.Canvas(), 1).pixel(40, 8); };
    ASSERT_EQ(middle(), barBackground) << "empty before";
    std::atomic<int> requests = 0;
    toolkit::setRepaintHook([&requests] { ++requests; });
    // The value is set on the widget itself, past SetProgress, so the request for a frame has to
    // come from Refresh.
    splash.progress->Value = 0.5;
    splash.progress->Refresh();
    toolkit::setRepaintHook({});
    EXPECT_GT(requests, 0);
    EXPECT_EQ(middle(), toolkit::themeColor("primary")) << "half full after";
}

TEST(ProgressBar, PaintsBackgroundBarAndFrame) {
    const toolkit::Color primary = toolkit::themeColor("primary");
    for (const double fraction : {0.0, 0.25, 0.5, 1.0}) {
        SCOPED_TRACE(fraction);
        Splash splash;
        splash.report("", fraction, 1);
        // Scale 2 turns the canvas of 128 x 20 into 256 x 40 pixels, so that points half a unit
        // from an edge can be sampled.
        const toolkit::Picture picture = toolkit::paint(splash.window.Canvas(), 2);
        ASSERT_EQ(picture.width(), 256);
        ASSERT_EQ(picture.height(), 40);
        // Kept in the build tree for a look.
        const std::string png =
            test::buildPath("tests/splash/progress-" + std::to_string(int(fraction * 100)) + ".png");
        ASSERT_TRUE(picture.writePng(png).has_value());

        const auto at = [&](float x, float y) { return picture.pixel(int(x * 2), int(y * 2)); };
        // For 0.25 the bar ends at 5 + 29.5 = 34.5, which is pixel 69. Half a unit to either side
        // gives pixel 68, the last one filled, and pixel 70, past the end.
        const float barEnd = 5 + 118 * float(fraction);
        EXPECT_EQ(at(2, 8), barBackground) << "frame left of the bar";
        EXPECT_EQ(at(64, 2), barBackground) << "frame above the bar";
        EXPECT_EQ(at(64, 13.5), barBackground) << "frame below the bar";
        EXPECT_EQ(at(125.5, 8), barBackground) << "frame right of the bar";
        // An empty bar has no start or end to sample, and a full one has no unfilled part, hence
        // the two conditions.
        if (fraction > 0) {
            EXPECT_EQ(at(5.5, 8), primary) << "bar start";
            EXPECT_EQ(at(barEnd - 0.5, 8), primary) << "bar end";
        }
        if (fraction < 1) {
            EXPECT_EQ(at(barEnd + 0.5, 8), barBackground) << "past the bar";
        }
        EXPECT_EQ(at(64, 18), toolkit::themeColor("background")) << "the inset below the bar";
    }
}

// Reports between two frames wake the event loop once; the frame shows the latest of them.
TEST(SetProgress, WakesOncePerFrameAndTheFrameShowsTheLatestReport) {
    Splash splash;
    std::atomic<int> wakes = 0;
    toolkit::setRepaintHook([&wakes] { ++wakes; });
    // No frame is prepared inside the loop, so all hundred reports fall between two frames and
    // only the last, 100 of 100, may show.
    for (int i = 1; i <= 100; ++i) splash.ui.SetProgress("%value%", i, 100);
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(splash.label().Content, "") << "nothing shows before the frame";
    splash.window.Canvas().PrepareFrame();
    EXPECT_EQ(splash.label().Content, "100");
    EXPECT_EQ(splash.bar().Size(), (toolkit::Size{118, 6}));
    wakes = 0;
    splash.ui.SetProgress("%value%", 1, 2);
    toolkit::setRepaintHook({});
    EXPECT_EQ(wakes, 1) << "the next report after a frame wakes the loop again";
}

// The work thread sets progress while the UI thread lays out and paints; ThreadSanitizer checks
// the hand-over.
TEST(SetProgress, RacesNothingWithLayoutAndPainting) {
    constexpr int calls = 20000;
    Splash splash;
    std::atomic<bool> done = false;
    std::atomic<int> paints = 0;
    // This thread plays the UI thread. It must be joined before the main thread touches the canvas
    // again or the splash is destroyed.
    std::thread painter([&] {
        for (; !done; ++paints) {
            splash.window.Canvas().PrepareFrame();
            splash.window.Canvas().Refresh();
            toolkit::paint(splash.window.Canvas(), 1);
        }
    });
    while (paints == 0) std::this_thread::yield();
    // The wait above lets one whole paint finish first, so the painter is already running when the
    // reports start. The loop includes i == calls, which makes the last report exactly 100
    // percent.
    for (int i = 0; i <= calls; ++i) splash.ui.SetProgress("%percent%", i, calls);
    done = true;
    painter.join();
    splash.window.Canvas().PrepareFrame();  // the last report may have come after the last frame
    EXPECT_GT(paints, 1);
    EXPECT_EQ(splash.label().Content, "100");
    EXPECT_EQ(splash.bar().Size(), (toolkit::Size{118, 6}));
}

}  // namespace
}  // namespace zorvik
