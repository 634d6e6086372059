#pragma once

#include <string>
#include <string_view>

namespace zorvik {

// What the update run needs of the interface, and all it may know of it. The splash implements
// it; headless users (tests, benchmarks) bring a plain one. Called from the work thread.
class UpdateUI {
public:
    // Hides the progress when value and max are both -1; otherwise shows value of max (full when
    // max is 0) with text, whose %value%, %max% and %percent% are replaced.
    virtual void SetProgress(std::string_view text, double value, double max) = 0;
    // Shows the message to the user, ends the run, and never returns.
    [[noreturn]] virtual void ShowError(const std::string& message) = 0;

protected:
    ~UpdateUI() = default;
};

}  // namespace zorvik
