/*
 * Runs the splash window and carries progress to it from a work thread. WithUI builds the window
 * on the calling thread, starts the work on a second one and stays in the event loop. SetProgress
 * only stores a report under reportMutex_ and wakes the loop; the frame hook then runs showReport,
 * which turns the report into the bar's value and label text. ShowError and the setters change
 * interface state directly and so take the toolkit's lock. The window and the bar must be set
 * before the work starts.
 */
#include "splash/ui.hpp"

#include <algorithm>
#include <array>
#include <thread>

#include "data/bindata.hpp"
#include "splash/error_dialog.hpp"
#include "splash/splash_theme.hpp"
#include "toolkit/border_layout.hpp"
#include "toolkit/image.hpp"
#include "toolkit/lock.hpp"
#include "toolkit/padded_layout.hpp"
#include "toolkit/repaint.hpp"

namespace zorvik {
namespace {

// The width is the picture's 128 plus the outer inset of 4 on each side.
constexpr toolkit::Size requestedSplashSize{136, 150};
constexpr toolkit::Size pictureSize{128, 128};

// text with every %value%, %max% and %percent% replaced in one pass from left to right; inserted
// digits are not scanned again.
std::string replaceProgressPlaceholders(std::string_view text, double value, double max, double fraction) {
    const std::array<std::pair<std::string_view, std::string>, 3> placeholders = {{
        {"%value%", std::to_string(truncatedInteger(value))},
        {"%max%", std::to_string(truncatedInteger(max))},
        {"%percent%", std::to_string(truncatedInteger(100 * fraction))},
    }};
    std::string replaced;
    for (std::size_t at = 0; at < text.size();) {
        // At each position the three placeholders are tried; without a match one character is
        // copied, so %%percent% at a half gives %50.
        const auto match = std::find_if(placeholders.begin(), placeholders.end(), [&](const auto& placeholder) {
            return text.substr(at).starts_with(placeholder.first);
        });
        if (match == placeholders.end()) {
            replaced += text[at++];
            continue;
        }
        replaced += match->second;
        at += match->first.size();
    }
    return replaced;
}

}  // namespace

void UI::SetProgress(std::string_view text, double value, double max) {
    bool wake = false;
    {
        const std::lock_guard lock(reportMutex_);
        if (value == -1 && max == -1) {
            // A value report still waiting is kept, so one frame can both hide the bar and store
            // its value.
            report_.hide = true;
        } else {
            if (report_.text != text) report_.text.assign(text);
            report_.value = value;
            report_.max = max;
            report_.valueSet = true;
        }
        // One wake-up per frame: the frame takes every report made until it starts.
        wake = !std::exchange(report_.waiting, true);
    }
    if (wake) toolkit::wakeEventLoop();
}

void UI::showReport() {
    if (!progress_) return;
    bool hide = false, valueSet = false;
    double fraction = 0;
    {
        const std::lock_guard lock(reportMutex_);
        // Cleared under the same lock that takes the report out, so a report made after this asks
        // for a new wake-up.
        if (!std::exchange(report_.waiting, false)) return;
        hide = std::exchange(report_.hide, false);
        valueSet = std::exchange(report_.valueSet, false);
        fraction = report_.max == 0 ? 1 : report_.value / report_.max;
        if (valueSet) progressText_ = replaceProgressPlaceholders(report_.text, report_.value, report_.max, fraction);
    }
    if (hide) progress_->Hide();
    if (!valueSet) return;
    // progressText_ must be set by now, as the bar's renderer reads it through TextFormatter when
    // it updates the label.
    progress_->Value = fraction;
    progress_->Refresh();
    window_->Canvas().Refresh();
}

void UI::ShowError(const std::string& message) {
    {
        // One step for the event loop: it never shows the window half turned into the dialog.
        const toolkit::ToolkitLock lock;
        showErrorDialog(*window_, message, [quitting = app_] { quitting->Quit(); });
    }
    // The toolkit's lock is free again here, so the dialog can run. Returning would let the work
    // thread go on to app.Quit() and end the program under the open dialog.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}

void UI::SetWindow(toolkit::Application& app, toolkit::Window& window) {
    const toolkit::ToolkitLock lock;
    app_ = &app;
    window_ = &window;
    // The hook keeps this pointer, so the handle must outlive the window's frames.
    window.Canvas().SetFrameHook([this] { showReport(); });
}

void UI::SetProgressBar(std::shared_ptr<ProgressBar> bar) {
    const toolkit::ToolkitLock lock;
    progress_ = std::move(bar);
    // showReport stores a fraction, 3 of 4 as 0.75, so the range ends at 1.
    progress_->Max = 1;
    progress_->TextFormatter = [this] { return progressText_; };
}

Result<std::shared_ptr<toolkit::Container>> splashContent(UI& ui, std::span<const unsigned char> icon) {
    auto picture = TRY(toolkit::Image::FromBytes("icon.png", icon));
    picture->SetMinSize(pictureSize);
    const auto bar = std::make_shared<ProgressBar>();
    ui.SetProgressBar(bar);
    const auto outerInset = std::make_shared<toolkit::PaddedLayout>(toolkit::Insets{.left = 4, .right = 4});
    const auto iconInset = std::make_shared<toolkit::PaddedLayout>(toolkit::Insets{.top = 12, .bottom = 12});
    const auto barInset = std::make_shared<toolkit::PaddedLayout>(toolkit::Insets{.bottom = 4});
    const auto iconContainer = std::make_shared<toolkit::Container>(iconInset, toolkit::Objects{picture});
    const auto barContainer = std::make_shared<toolkit::Container>(barInset, toolkit::Objects{bar});
    // iconContainer is both the top region and a child; BorderLayout leaves it out of the centre,
    // which goes to barContainer alone.
    const auto border = std::make_shared<toolkit::Container>(
        std::make_shared<toolkit::BorderLayout>(toolkit::BorderLayout::Regions{.top = iconContainer}),
        toolkit::Objects{iconContainer, barContainer});
    return std::make_shared<toolkit::Container>(outerInset, toolkit::Objects{border});
}

Result<> WithUI(const std::function<void(UI&)>& work) {
    // These live until the process ends: the work thread may still use them after the loop.
    static std::string icon;
    icon = TRY(data::Asset("icon.png"));
    const std::span iconBytes(reinterpret_cast<const unsigned char*>(icon.data()), icon.size());
    static UI ui;
    static toolkit::Application app;
    app.Settings().SetTheme(
        std::make_shared<SplashTheme>(std::make_shared<toolkit::BuiltinTheme>(toolkit::Variant::Dark)));
    app.SetIcon({"icon.png", iconBytes});
    toolkit::Window& window = *TRY(app.Driver().CreateSplashWindow());
    ui.SetWindow(app, window);
    window.SetTitle("Zorvik Client");
    window.SetFixedSize(toolkit::Sizing::Fixed);
    window.Resize(requestedSplashSize);
    // An alpha channel, so that the theme's transparent background shows the desktop behind the
    // splash.
    window.SetFramebuffer(toolkit::Framebuffer::Transparent);
    window.SetContent(TRY(splashContent(ui, iconBytes)));
    window.CenterOnScreen();
    // Started last, once the window and the bar are set. The thread has its own copy of work,
    // since the caller's may be gone if the loop ends first.
    std::thread([work] {
        work(ui);
        app.Quit();
    }).detach();
    return window.ShowAndRun();
}

}  // namespace zorvik
