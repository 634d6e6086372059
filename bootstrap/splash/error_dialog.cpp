/*
 * Turns an existing window into an error dialog: the old content goes, the dialog is shown in it,
 * and the window is then fitted to the dialog.
 */
#include "splash/error_dialog.hpp"

#include <memory>
#include <utility>

#include "toolkit/container.hpp"
#include "toolkit/padded_layout.hpp"

namespace zorvik {

ErrorDialog::ErrorDialog(std::string message, toolkit::Window& parent)
    : InformationDialog("Error launching Zorvik Client", std::move(message), parent) {}

void showErrorDialog(toolkit::Window& window, std::string message, std::function<void()> onClosed) {
    // Read before the content is replaced; a canvas 136 wide gives a temporary window of 680 by
    // 680.
    const float width = window.Canvas().Size().width;
    window.SetContent(
        std::make_shared<toolkit::Container>(std::make_shared<toolkit::PaddedLayout>(), toolkit::Objects{}));
    window.Resize({5 * width, 5 * width});
    const auto dialog = std::make_shared<ErrorDialog>(std::move(message), window);
    dialog->Show();
    window.Resize(dialog->MinSize());
    window.CenterOnScreen();
    dialog->SetOnClosed(std::move(onClosed));
}

}  // namespace zorvik
