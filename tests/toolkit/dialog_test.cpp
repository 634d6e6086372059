// The information dialog over a window's canvas: how it closes, what it copies and what it lets
// through.
#include <gtest/gtest.h>

#include "toolkit/information_dialog.hpp"
#include "toolkit/theme.hpp"
#include "toolkit/window.hpp"

namespace toolkit {
namespace {

// A dialog already shown over a 400x300 window, with counters for its closing.
struct Shown {
    Shown() {
        window.Resize({400, 300});
        dialog->SetOnClosed([this] {
            // Taken inside the callback, so it records whether the dialog was already hidden and
            // off the canvas when closed fired.
            closedWhileHidden = !dialog->Visible() && window.Canvas().Overlay() == nullptr;
            ++closed;
        });
        dialog->Show();
    }

    // A point inside the OK button. The dialog is centred at its minimum height, so its bottom
    // edge lies at half the sum of both heights: 200 for a canvas of 300 and a dialog of 100. From
    // there the point goes up by the padding and 2 more.
    Position okButton() {
        const Size size = window.Canvas().Size();
        const Size min = dialog->MinSize();
        return {size.width / 2, (size.height + min.height) / 2 - themeSize("innerPadding") - 2};
    }

    // Declared before the dialog, which is built with a reference to it.
    Window window;
    std::shared_ptr<InformationDialog> dialog = std::make_shared<InformationDialog>("Title", "one\ntwo", window);
    int closed = 0;
    bool closedWhileHidden = false;
};

TEST(InformationDialog, ShowsOverTheWholeCanvas) {
    Shown shown;
    EXPECT_EQ(shown.window.Canvas().Overlay(), shown.dialog);
    EXPECT_EQ(shown.dialog->Size(), (Size{400, 300}));
}

TEST(InformationDialog, OkReturnAndEscapeHideItThenFireClosed) {
    struct Case {
        const char* name;
        std::function<void(Shown&)> press;
    };
    const Case cases[] = {
        {"click on OK", [](Shown& s) { s.window.Canvas().Tapped(s.okButton()); }},
        {"Return", [](Shown& s) { s.window.Canvas().TypedKey(Key::Return); }},
        {"Escape", [](Shown& s) { s.window.Canvas().TypedKey(Key::Escape); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new dialog per case, so that the count of closings starts at 0.
        Shown shown;
        c.press(shown);
        EXPECT_EQ(shown.closed, 1);
        EXPECT_TRUE(shown.closedWhileHidden);
    }
}

TEST(InformationDialog, ClicksBesideTheButtonDoNothing) {
    Shown shown;
    const Position ok = shown.okButton();
    // The corner, the middle of the canvas, and points left of and below the button.
    for (const Position at :
         {Position{5, 5}, Position{200, 150}, Position{ok.x - 60, ok.y}, Position{ok.x, ok.y + 20}}) {
        SCOPED_TRACE(testing::Message() << at.x << "," << at.y);
        shown.window.Canvas().Tapped(at);
        EXPECT_EQ(shown.closed, 0);
        EXPECT_EQ(shown.window.Canvas().Overlay(), shown.dialog);
    }
}

TEST(InformationDialog, CopyPutsTitleAndMessageOnTheClipboardAndKeepsItOpen) {
    Shown shown;
    EXPECT_EQ(shown.window.takeClipboardRequest(), std::nullopt);
    shown.window.Canvas().TypedKey(Key::Copy);
    EXPECT_EQ(shown.window.takeClipboardRequest(), "Title\none\ntwo");
    // Taking the request clears it, so one copy yields one request.
    EXPECT_EQ(shown.window.takeClipboardRequest(), std::nullopt) << "taken once";
    EXPECT_EQ(shown.closed, 0);
    EXPECT_EQ(shown.window.Canvas().Overlay(), shown.dialog);
}

}  // namespace
}  // namespace toolkit
