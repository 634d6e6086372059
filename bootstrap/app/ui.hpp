#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace zorvik {

// The handle the work function receives: its only way to reach the interface.
// Console stand-in until the splash window exists: progress is dropped and an error goes to
// standard error.
struct UI {
    void SetProgress(std::string_view text, double value, double max);
    // Shows the message, ends the run, and never returns.
    [[noreturn]] void ShowError(const std::string& message);
};

// Runs work on a second thread with the UI handle and returns once the application has quit:
// when work returns, or when the error has been shown.
void WithUI(const std::function<void(UI&)>& work);

}  // namespace zorvik
