// The error dialog without a display, in the splash's theme: its size and the window that
// ShowError turns into it.
#include "splash/error_dialog.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "splash/splash_theme.hpp"
#include "splash/ui.hpp"
#include "toolkit/container.hpp"
#include "toolkit/lock.hpp"
#include "toolkit/padded_layout.hpp"
#include "toolkit/text.hpp"

namespace zorvik {
namespace {

using toolkit::Size;

// The splash's theme for every test of this program, installed before any widget exists.
class SplashThemeInstalled : public testing::Environment {
    void SetUp() override {
        toolkit::setCurrentTheme(
            std::make_shared<SplashTheme>(std::make_shared<toolkit::BuiltinTheme>(toolkit::Variant::Dark)));
    }
};
const auto* const splashTheme = testing::AddGlobalTestEnvironment(new SplashThemeInstalled);

TEST(InformationDialog, MinimumSizeGrowsByOneLineHeightPerLine) {
    toolkit::Window window;
    const auto minFor = [&window](const std::string& message) {
        return toolkit::InformationDialog("Title", message, window).MinSize();
    };
    const Size one = minFor("a rather long line of the message");
    const Size three = minFor("a rather long line of the message\nshort\nlines");
    const Size title = toolkit::Text("Title", {}).MinSize();
    EXPECT_EQ(three.width, one.width) << "the widest line sets the width";
    EXPECT_FLOAT_EQ(three.height - one.height, 2 * title.height) << "one text line each";
    EXPECT_GT(one.width, toolkit::Text("a rather long line of the message", {}).MinSize().width);
    EXPECT_GT(minFor("a much much much longer line than every other line of the message").width, one.width);
}

// The splash's window and its UI handle, showing something that the dialog replaces.
struct Splash {
    Splash() {
        ui.SetWindow(app, window);
        window.Resize({136, 150});
        window.SetContent(std::make_shared<toolkit::Container>(
            std::make_shared<toolkit::PaddedLayout>(),
            toolkit::Objects{std::make_shared<toolkit::Text>("splash", toolkit::Color{})}));
    }

    toolkit::Application app;
    toolkit::Window window;
    UI ui;
};

// ShowError blocks for good, so it runs on a thread of its own that the test leaves behind.
TEST(ShowError, TurnsTheSplashIntoTheDialogAtItsMinimumSize) {
    static Splash splash;
    const std::string message = "Unexpected error:\n\"unsupported OS\"\nNeed help?";
    std::thread([] { splash.ui.ShowError("Unexpected error:\n\"unsupported OS\"\nNeed help?"); }).detach();
    const auto shown = [] { return splash.window.Canvas().Overlay() != nullptr; };
    for (int i = 0; i < 500 && !shown(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(shown());
    const toolkit::ToolkitLock lock;
    toolkit::Window other;
    const Size want = ErrorDialog(message, other).MinSize();
    EXPECT_EQ(splash.window.Canvas().Size(), want);
    EXPECT_LT(want.width, 5 * 136.0f);
    auto& content = static_cast<toolkit::Container&>(*splash.window.Content());
    EXPECT_TRUE(content.Objects().empty()) << "the splash's content is gone";
    EXPECT_EQ(splash.window.Canvas().Overlay()->Size(), want);
    EXPECT_TRUE(splash.window.takeCenterRequest());

    // OK sits centred at the bottom; a click there ends the application.
    EXPECT_FALSE(splash.app.Quitting());
    splash.window.Canvas().Tapped({want.width / 2, want.height - 12});
    EXPECT_EQ(splash.window.Canvas().Overlay(), nullptr);
    EXPECT_TRUE(splash.app.Quitting());
}

}  // namespace
}  // namespace zorvik
