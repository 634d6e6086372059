#pragma once

#include <cmath>
#include <memory>
#include <string>

#include "splash/splash_theme.hpp"
#include "support/xvfb.hpp"
#include "toolkit/information_dialog.hpp"

namespace zorvik::test {

// Where the program's error dialog for a message stands on an Xvfb screen: at the minimum size
// the splash lays it out in, in whole pixels, centred.
inline Xvfb::Geometry errorDialogGeometry(const std::string& message) {
    toolkit::setCurrentTheme(
        std::make_shared<SplashTheme>(std::make_shared<toolkit::BuiltinTheme>(toolkit::Variant::Dark)));
    toolkit::Window parent;
    const toolkit::Size size = toolkit::InformationDialog("Error launching Zorvik Client", message, parent).MinSize();
    return Xvfb::centred(int(std::ceil(size.width)), int(std::ceil(size.height)));
}

}  // namespace zorvik::test
