#pragma once

#include <string>

#include "base/error.hpp"

namespace zorvik {

// The URL a Location value leads to from the URL that answered with it, resolved and escaped as
// libcurl resolves the redirects it follows itself. Fails as a network failure naming the
// Location when it makes no URL ("GET location: reason").
Result<std::string> redirectTarget(const std::string& from, const std::string& location);

}  // namespace zorvik
