#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "splash/ui_progressbar.hpp"
#include "toolkit/application.hpp"
#include "toolkit/container.hpp"
#include "toolkit/window.hpp"
#include "update/update_ui.hpp"

namespace zorvik {

// The handle the work function receives: its only way to reach the interface. Its operations may
// be called from the work thread while the UI thread paints.
struct UI final : UpdateUI {
    // Hides the bar when value and max are both -1; otherwise stores text with its placeholders
    // %value%, %max% and %percent% replaced, sets the bar to value / max (full when max is 0) and
    // refreshes the bar and the window's content.
    void SetProgress(std::string_view text, double value, double max) override;
    // Turns the splash into the error dialog; closing it quits the application.
    [[noreturn]] void ShowError(const std::string& message) override;

    // Set once by WithUI.
    toolkit::Application* app = nullptr;
    toolkit::Window* window = nullptr;
    std::shared_ptr<ProgressBar> progress;
    // The last progress text after placeholder replacement, read by the bar's text formatter.
    std::string progressText;
};

// The splash's content: the picture made from the icon's PNG bytes above the progress bar, which
// is stored in ui.progress. Fails with the picture's decoding failure.
Result<std::shared_ptr<toolkit::Container>> splashContent(UI& ui, std::span<const unsigned char> icon);

// Runs work on a second thread with the UI handle and returns once the application has quit:
// when work returns, or when the error has been shown. Fails before any window with the icon's
// failure, or with the toolkit's when no window can be shown.
Result<> WithUI(const std::function<void(UI&)>& work);

}  // namespace zorvik
