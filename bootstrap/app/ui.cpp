/*
 * Runs the work function on a detached second thread while the calling thread sleeps until quit is
 * requested. The work thread reports through UI: SetProgress updates the bar and its text under
 * the toolkit lock, and ShowError prints the message and requests the quit. The end of the work
 * function requests it too.
 */
#include "ui.hpp"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "toolkit/lock.hpp"

namespace zorvik {
namespace {

// Console stand-in for the application's event loop: the main thread waits until quit.
std::mutex quitMutex;
std::condition_variable quitSignal;
bool quitRequested = false;

void quit() {
    std::lock_guard lock(quitMutex);
    // Set under the mutex that the waiter holds while it checks the flag, so a quit requested
    // before or during the wait is not missed.
    quitRequested = true;
    quitSignal.notify_all();
}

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
        const auto match = std::find_if(placeholders.begin(), placeholders.end(),
                                        [&](const auto& placeholder) { return text.substr(at).starts_with(placeholder.first); });
        // No placeholder starts here, so one character is copied. With value 3 and max 4,
        // "%value%/%max%: %percent%%" becomes "3/4: 75%", the last percent sign being copied this
        // way.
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
    // The pair -1, -1 is a request to hide the bar, not a progress value.
    if (value == -1 && max == -1) {
        progress->Hide();
        return;
    }
    // A max of 0 counts as complete, which also avoids dividing by zero.
    const double fraction = max == 0 ? 1 : value / max;
    progressText = replaceProgressPlaceholders(text, value, max, fraction);
    progress->Value = fraction;
    progress->Refresh();
    if (window) window->Canvas().Refresh();
}

void UI::ShowError(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    quit();
    // The function must not return, so the work thread parks here while quit lets WithUI return on
    // the other thread.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}

void WithUI(const std::function<void(UI&)>& work) {
    // Static because the detached thread may still be using it after WithUI has returned, as it
    // does after ShowError.
    static UI ui;
    ui.progress = std::make_shared<ProgressBar>();
    ui.progress->Max = 1;
    ui.progress->TextFormatter = [] { return ui.progressText; };
    std::thread([&work] {
        work(ui);
        quit();
    }).detach();
    std::unique_lock lock(quitMutex);
    quitSignal.wait(lock, [] { return quitRequested; });
}

}  // namespace zorvik
