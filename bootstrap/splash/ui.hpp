#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "splash/progress_bar.hpp"
#include "toolkit/application.hpp"
#include "toolkit/container.hpp"
#include "toolkit/window.hpp"
#include "update/update_ui.hpp"

namespace zorvik {

// The handle the work function receives: its only way to reach the interface. Its operations may
// be called from the work thread while the UI thread paints.
class UI final : public UpdateUI {
public:
    UI() = default;
    UI(const UI&) = delete;
    UI& operator=(const UI&) = delete;

    // Hides the bar when value and max are both -1; otherwise the bar shows value / max (full
    // when max is 0) and its label text with the placeholders %value%, %max% and %percent%
    // replaced. Only keeps the latest report and wakes the event loop: the next frame works the
    // text and the bar out and refreshes the window's content, so a report costs the calling
    // thread no formatting, no allocation (for a text of the same size) and no wait for a paint.
    void SetProgress(std::string_view text, double value, double max) override;
    // Turns the splash into the error dialog; closing it quits the application.
    [[noreturn]] void ShowError(const std::string& message) override;

    // The window whose frames show the progress and whose content ShowError replaces, and the
    // application that closing the error dialog quits. Set before the work thread starts.
    void SetWindow(toolkit::Application& app, toolkit::Window& window);
    // The bar SetProgress drives, set before the work thread starts: its range becomes [0, 1] and
    // its label shows the last progress text. The bar refers to this handle from then on.
    void SetProgressBar(std::shared_ptr<ProgressBar> bar);

private:
    // The work thread's latest report, waiting for the next frame.
    struct Report {
        std::string text;
        double value = 0;
        double max = 1;
        bool valueSet = false;
        bool hide = false;
        bool waiting = false;
    };

    // At the start of a frame: the waiting report becomes the bar's value and label text.
    void showReport();

    toolkit::Application* app_ = nullptr;
    toolkit::Window* window_ = nullptr;
    std::shared_ptr<ProgressBar> progress_;
    // The last progress text after placeholder replacement, read by the bar's text formatter.
    std::string progressText_;
    // Held only to put a report in or take it out, never while painting.
    std::mutex reportMutex_;
    Report report_;
};

// The splash's content: the picture made from the icon's PNG bytes above the progress bar, which
// becomes the bar of ui. Fails with the picture's decoding failure.
Result<std::shared_ptr<toolkit::Container>> splashContent(UI& ui, std::span<const unsigned char> icon);

// Runs work on a second thread with the UI handle and returns once the application has quit:
// when work returns, when the error dialog is closed, or when the window system closes the
// window (work is then left where it stands). Fails before any window with the icon's failure,
// or with the toolkit's when no window can be shown.
Result<> WithUI(const std::function<void(UI&)>& work);

}  // namespace zorvik
