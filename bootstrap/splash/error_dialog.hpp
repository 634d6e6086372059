#pragma once

#include <functional>
#include <string>

#include "toolkit/information_dialog.hpp"
#include "toolkit/window.hpp"

namespace zorvik {

// The dialog that tells the player why the program stops: the program's title above the
// message, one line per line, and one OK button.
class ErrorDialog final : public toolkit::InformationDialog {
public:
    ErrorDialog(std::string message, toolkit::Window& parent);
};

// Turns window into the error dialog for message: its content goes, and it takes the dialog's
// minimum size, centred on the screen. Closing the dialog calls onClosed. Runs on the UI thread or
// under the toolkit's lock.
void showErrorDialog(toolkit::Window& window, std::string message, std::function<void()> onClosed);

}  // namespace zorvik
