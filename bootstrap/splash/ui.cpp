#include "splash/ui.hpp"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <array>
#include <thread>

#include "data/bindata.hpp"
#include "splash/ui_paddedlayout.hpp"
#include "splash/ui_theme.hpp"
#include "toolkit/border_layout.hpp"
#include "toolkit/image.hpp"
#include "toolkit/information_dialog.hpp"
#include "toolkit/lock.hpp"
#include "toolkit/padded_layout.hpp"

namespace zorvik {
namespace {

constexpr toolkit::Size requestedSplashSize{136, 150};
constexpr toolkit::Size pictureSize{128, 128};
// The window hint that realises the window with an alpha channel, so that the theme's transparent
// background shows the desktop behind the splash.
constexpr int transparentFramebufferHint = 0x0002000A;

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
    const toolkit::ToolkitLock lock;
    if (value == -1 && max == -1) {
        progress->Hide();
        return;
    }
    const double fraction = max == 0 ? 1 : value / max;
    progressText = replaceProgressPlaceholders(text, value, max, fraction);
    progress->Value = fraction;
    progress->Refresh();
    if (window) window->Canvas().Refresh();
}

void UI::ShowError(const std::string& message) {
    {
        // One step for the event loop: it never shows the window half turned into the dialog.
        const toolkit::ToolkitLock lock;
        const float width = window->Canvas().Size().width;
        window->SetContent(
            std::make_shared<toolkit::Container>(std::make_shared<toolkit::PaddedLayout>(), toolkit::Objects{}));
        window->Resize({5 * width, 5 * width});
        const auto dialog =
            std::make_shared<toolkit::InformationDialog>("Error launching Zorvik Client", message, *window);
        dialog->Show();
        window->Resize(dialog->MinSize());
        window->CenterOnScreen();
        dialog->SetOnClosed([quitting = app] { quitting->Quit(); });
    }
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}

Result<std::shared_ptr<toolkit::Container>> splashContent(UI& ui, std::span<const unsigned char> icon) {
    auto picture = TRY(toolkit::Image::FromBytes("icon.png", icon));
    picture->SetMinSize(pictureSize);
    ui.progress = std::make_shared<ProgressBar>();
    ui.progress->Max = 1;
    ui.progress->TextFormatter = [&ui] { return ui.progressText; };
    const auto outerInset = std::make_shared<paddedLayout>(4, 4, 0, 0);
    const auto iconInset = std::make_shared<paddedLayout>(0, 0, 12, 12);
    const auto barInset = std::make_shared<paddedLayout>(0, 0, 0, 4);
    const auto iconContainer = std::make_shared<toolkit::Container>(iconInset, toolkit::Objects{picture});
    const auto barContainer = std::make_shared<toolkit::Container>(barInset, toolkit::Objects{ui.progress});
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
    ui.app = &app;
    app.Settings().SetTheme(std::make_shared<uiTheme>(std::make_shared<toolkit::BuiltinTheme>(toolkit::Variant::Dark)));
    app.SetIcon({"icon.png", iconBytes});
    ui.window = TRY(app.Driver().CreateSplashWindow());
    ui.window->SetTitle("Zorvik Client");
    ui.window->SetFixedSize(toolkit::Sizing::Fixed);
    ui.window->Resize(requestedSplashSize);
    glfwWindowHint(transparentFramebufferHint, GLFW_TRUE);
    ui.window->SetContent(TRY(splashContent(ui, iconBytes)));
    ui.window->CenterOnScreen();
    std::thread([work] {
        work(ui);
        app.Quit();
    }).detach();
    return ui.window->ShowAndRun();
}

}  // namespace zorvik
