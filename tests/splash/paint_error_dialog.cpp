// Paints the program's error dialog for the message a player gets into a PNG file, and prints
// where it stands on an Xvfb screen of the tests' size, as WIDTHxHEIGHT+X+Y: the network message
// without a failure text, the unexpected-error message with one. The demo checks its pictures of
// the dialogs against these.
//
//   paint_error_dialog PNG COMMUNITY_LINK [FAILURE_TEXT]
#include <iostream>

#include "app/work.hpp"
#include "splash/error_dialog.hpp"
#include "support/error_dialog_geometry.hpp"
#include "toolkit/painter.hpp"

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::cerr << "usage: paint_error_dialog PNG COMMUNITY_LINK [FAILURE_TEXT]\n";
        return 2;
    }
    const zorvik::Error error = argc == 3 ? zorvik::Error{zorvik::Error::Kind::Network, "offline"}
                                          : zorvik::Error{zorvik::Error::Kind::Unexpected, argv[3]};
    const std::string message = zorvik::userMessage(error, argv[2]);
    const auto geometry = zorvik::test::errorDialogGeometry(message);
    toolkit::Window window;
    zorvik::showErrorDialog(window, message, [] {});
    window.Canvas().PrepareFrame();
    if (const auto written = toolkit::paint(window.Canvas(), 1).writePng(argv[1]); !written) {
        std::cerr << written.error().text << "\n";
        return 1;
    }
    std::cout << geometry << "\n";
}
