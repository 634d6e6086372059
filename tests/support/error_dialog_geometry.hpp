#pragma once

#include <cmath>
#include <memory>
#include <string>

#include "splash/error_dialog.hpp"
#include "splash/splash_theme.hpp"
#include "support/xvfb.hpp"

namespace zorvik::test {

// Where the program's error dialog for a message stands on an Xvfb screen: at the minimum size
// the splash lays it out in, in whole pixels, centred.
inline Xvfb::Geometry errorDialogGeometry(const std::string& message) {
    toolkit::setCurrentTheme(
        std::make_shared<SplashTheme>(std::make_shared<toolkit::BuiltinTheme>(toolkit::Variant::Dark)));
    toolkit::Window parent;
    const toolkit::Size size = ErrorDialog(message, parent).MinSize();
    return Xvfb::centred(int(std::ceil(size.width)), int(std::ceil(size.height)));
}

}  // namespace zorvik::test
