#pragma once

#include <string>

#include "base/error.hpp"
#include "ui.hpp"

namespace zorvik {

// The whole update run; the first failure, unchanged.
Result<> Update(UI& ui, const std::string& installDir);

}  // namespace zorvik
