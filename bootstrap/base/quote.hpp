#pragma once

#include <string>
#include <string_view>

namespace zorvik {

// The text between double quotes, with a backslash before " and \, the usual escapes
// (\a \b \f \n \r \t \v), \xNN for other control bytes, DEL and bytes that are not UTF-8, and
// \u00NN for the C1 control characters. Other characters stay as they are.
std::string quoted(std::string_view text);

}  // namespace zorvik
