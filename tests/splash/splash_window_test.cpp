// The splash and the error dialog in real windows on an Xvfb server of their own.
#include <cairo.h>
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "support/error_dialog_geometry.hpp"
#include "support/process.hpp"
#include "support/xvfb.hpp"
#include "toolkit/painter.hpp"

namespace zorvik {
namespace {

using Geometry = test::Xvfb::Geometry;

class SplashWindow : public testing::Test {
protected:
    ~SplashWindow() override {
        if (app_ > 0) test::stopProcess(app_);
    }

    void start(const std::string& mode, const test::EnvChanges& extra = {}) {
        if (app_ > 0) test::stopProcess(app_);  // one that did not end as it should
        test::EnvChanges env = xvfb_.env();
        env.insert(extra.begin(), extra.end());
        app_ = test::startProcess({test::buildPath("tests/splash/splash_app"), mode}, {.env = env});
    }

    test::ProcessResult tool(const std::vector<std::string>& argv) { return xvfb_.tool(argv); }
    std::vector<std::string> windows() { return xvfb_.windows("Zorvik Client"); }
    Geometry geometry(const std::string& id) { return xvfb_.geometry(id); }

    // The program's exit status, or nullopt while it still runs after the time-out.
    std::optional<int> waitForEnd(double seconds = 10) {
        const auto status = test::waitForExit(app_, seconds);
        if (status) app_ = -1;
        return status;
    }

    // The whole screen, also kept in the build tree for a look.
    toolkit::Picture screenshot() {
        const std::string shot = test::buildPath("tests/splash/splash-screen.png");
        xvfb_.screenshot(shot);
        toolkit::SurfacePtr surface(cairo_image_surface_create_from_png(shot.c_str()));
        EXPECT_EQ(cairo_surface_status(surface.get()), CAIRO_STATUS_SUCCESS);
        return toolkit::Picture(std::move(surface));
    }

    // One undecorated window, centred, with the icon above the bar, all `scale` times the size in
    // units. Where the splash is transparent, a compositing manager shows the desktop behind it;
    // without one the X server shows black.
    void expectSplash(int scale, bool composited = false) {
        const auto ids = windows();
        ASSERT_EQ(ids.size(), 1u);
        const Geometry window = geometry(ids[0]);
        EXPECT_EQ(window, test::Xvfb::centred(136 * scale, 172 * scale)) << "136 x 150 was requested";
        EXPECT_EQ(xvfb_.depth(ids[0]), 32) << "realised with the transparent framebuffer's alpha channel";
        // GLFW marks an undecorated window through the Motif hints: flags 2 (decorations), none.
        EXPECT_NE(tool({"xprop", "-id", ids[0], "_MOTIF_WM_HINTS"}).out.find("0x2, 0x0, 0x0"), std::string::npos);

        // The first frame may follow the mapping of the window a little later.
        constexpr toolkit::Color barBackground{0x16, 0x16, 0x18, 0xFF};
        std::optional<toolkit::Picture> screen;
        const auto at = [&](int x, int y) { return screen->pixel(window.x + x * scale, window.y + y * scale); };
        for (int attempt = 0; attempt < 50 && !(screen && at(6, 160) == barBackground); ++attempt) {
            if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            screen = screenshot();
        }
        EXPECT_EQ(at(6, 160), barBackground) << "the bar's frame";
        EXPECT_EQ(at(120, 160), barBackground) << "the empty bar";
        const toolkit::Color icon = at(68, 76);
        EXPECT_GT(int(icon.r) + icon.g + icon.b, 3 * 0x80) << "the white letter in the icon's middle";
        constexpr toolkit::Color black{0, 0, 0, 0xFF};
        const toolkit::Color desktop = composited ? screen->pixel(0, 0) : black;
        if (composited) {
            EXPECT_NE(desktop, black) << "the compositor's desktop tells itself from black";
        }
        EXPECT_EQ(at(68, 4), desktop) << "nothing drawn above the picture";
    }

    test::Xvfb xvfb_;
    pid_t app_ = -1;
};

TEST_F(SplashWindow, OneUndecoratedWindowCentredWithIconAndBar) {
    start("hold");
    expectSplash(1);
}

TEST_F(SplashWindow, ContentScaleTwoDoublesTheWindow) {
    xvfb_.setResources("Xft.dpi:\t192\n");
    start("hold");
    expectSplash(2);
}

TEST_F(SplashWindow, CompositorShowsTheDesktopThroughTheBackground) {
    const pid_t compositor = test::startProcess({"xcompmgr"}, {.env = xvfb_.env()});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    start("hold");
    expectSplash(1, true);
    test::stopProcess(compositor);
}

TEST_F(SplashWindow, AReportWhoseWakeUpIsLostStillReachesTheScreen) {
    start("half", {{"LD_PRELOAD", test::buildPath("tests/splash/libdrop_empty_events.so")},
                   {"ASAN_OPTIONS", "verify_asan_link_order=0"}});
    const auto ids = windows();
    ASSERT_EQ(ids.size(), 1u);
    const Geometry window = geometry(ids[0]);
    constexpr toolkit::Color barColor{0x55, 0x55, 0x55, 0xFF};
    std::optional<toolkit::Picture> screen;
    const auto at = [&](int x, int y) { return screen->pixel(window.x + x, window.y + y); };
    for (int attempt = 0; attempt < 30 && !(screen && at(30, 160) == barColor); ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        screen = screenshot();
    }
    EXPECT_EQ(at(30, 160), barColor) << "the bar's first half, filled though no wake-up arrived";
}

TEST_F(SplashWindow, WorkThatReturnsAtOnceEndsTheRun) {
    const test::ProcessResult run = test::runProcess({test::buildPath("tests/splash/splash_app"), "return"},
                                                     {.env = xvfb_.env(), .timeoutSeconds = 20});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "ended\n");
    EXPECT_EQ(run.err, "");
}

TEST_F(SplashWindow, ErrorDialogAtItsMinimumSizeCentredEndsTheRunOnOk) {
    start("error");
    const auto ids = windows();
    ASSERT_EQ(ids.size(), 1u);
    const Geometry want =
        test::errorDialogGeometry("Unexpected error:\n\"unsupported OS\"\nNeed help? Join the community");
    const Geometry window = xvfb_.waitForGeometry(ids[0], want);
    EXPECT_EQ(window, want);
    EXPECT_EQ(waitForEnd(0.3), std::nullopt) << "the dialog waits for the user";
    xvfb_.clickDialogButton(window);
    EXPECT_EQ(waitForEnd(), 0);
}

// The dialog takes the splash's window while the event loop is busy with the splash's frames:
// it still stands centred for its own size, never where the splash's size would put it.
TEST_F(SplashWindow, ADialogReplacingABusySplashIsCentredForItsOwnSize) {
    start("report-then-error", {{"LD_PRELOAD", test::buildPath("tests/splash/libslow_window_size.so")},
                                {"ASAN_OPTIONS", "verify_asan_link_order=0"}});
    const auto ids = windows();
    ASSERT_EQ(ids.size(), 1u);
    const Geometry want =
        test::errorDialogGeometry("Unexpected error:\n\"unsupported OS\"\nNeed help? Join the community");
    ASSERT_EQ(xvfb_.waitForGeometry(ids[0], want), want);
    xvfb_.clickDialogButton(want);
    EXPECT_EQ(waitForEnd(), 0);
}

TEST_F(SplashWindow, ReturnClosesTheErrorDialog) {
    start("error");
    const auto ids = windows();
    ASSERT_EQ(ids.size(), 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(tool({"xdotool", "windowfocus", "--sync", ids[0], "key", "Return"}).status, 0);
    EXPECT_EQ(waitForEnd(), 0);
}

TEST_F(SplashWindow, CtrlCCopiesTheErrorDialogsTitleAndMessageAndLeavesItOpen) {
    start("error");
    const auto ids = windows();
    ASSERT_EQ(ids.size(), 1u);
    const std::string message = "Unexpected error:\n\"unsupported OS\"\nNeed help? Join the community";
    const Geometry dialog = test::errorDialogGeometry(message);
    ASSERT_EQ(xvfb_.waitForGeometry(ids[0], dialog), dialog);
    ASSERT_EQ(tool({"xdotool", "windowfocus", "--sync", ids[0], "key", "ctrl+c"}).status, 0);
    // The program takes the clipboard at its next frame.
    test::ProcessResult pasted;
    for (int attempt = 0; attempt < 50 && pasted.out.empty(); ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        pasted = tool({"xclip", "-o", "-selection", "clipboard"});
    }
    EXPECT_EQ(pasted.out, "Error launching Zorvik Client\n" + message);
    EXPECT_EQ(waitForEnd(0.3), std::nullopt) << "the dialog still waits for the user";
    xvfb_.clickDialogButton(dialog);
    EXPECT_EQ(waitForEnd(), 0);
}

TEST_F(SplashWindow, WindowManagerCloseEndsTheRunAtTheSplashAndAtTheDialog) {
    const Geometry dialog =
        test::errorDialogGeometry("Unexpected error:\n\"unsupported OS\"\nNeed help? Join the community");
    for (const char* mode : {"hold", "error"}) {
        SCOPED_TRACE(mode);
        start(mode);
        const auto ids = windows();
        ASSERT_EQ(ids.size(), 1u);
        if (mode == std::string("error")) {
            ASSERT_EQ(xvfb_.waitForGeometry(ids[0], dialog), dialog);
        }
        xvfb_.requestClose(ids[0]);
        EXPECT_EQ(waitForEnd(), 0);
    }
}

// A close that the window system delivers while the program is changing the window: before it
// maps, during a frame, or as the dialog takes the splash's window. Neither run ends on its own,
// so an end with status 0 is the close acted on.
TEST_F(SplashWindow, WindowManagerCloseInTheMiddleOfAWindowChangeEndsTheRun) {
    struct Case {
        const char* name;
        const char* mode;
        const char* closeIn;
    };
    const Case cases[] = {
        {"before the splash maps", "hold", "glfwShowWindow:1"},
        {"while the splash's first frame is handed over", "hold", "glfwSwapBuffers:1"},
        {"as the dialog takes its size", "shown-then-error", "glfwSetWindowSize:2"},
        {"as the dialog is centred", "shown-then-error", "glfwSetWindowPos:2"},
        {"while the dialog's first frame is handed over", "shown-then-error", "glfwSwapBuffers:2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.mode, {{"LD_PRELOAD", test::buildPath("tests/splash/libclose_in_call.so")},
                       {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                       {"CLOSE_IN", c.closeIn},
                       {"REQUEST_WINDOW_CLOSE", test::buildPath("tests/request_window_close")}});
        EXPECT_EQ(waitForEnd(), 0);
    }
}

}  // namespace
}  // namespace zorvik
