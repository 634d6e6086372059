#pragma once

#include <string_view>

#include "base/error.hpp"

namespace toolkit {

// Every reason a window cannot be opened reads alike: "toolkit: cannot open a window: <reason>".
inline std::unexpected<zorvik::Error> windowFailure(std::string_view reason) {
    return zorvik::fail("toolkit: cannot open a window: " + std::string(reason));
}

}  // namespace toolkit
