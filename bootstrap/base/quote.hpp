#pragma once

#include <string>
#include <string_view>

namespace zorvik {

// The text with its control characters written as escapes, so that bytes a server or an archive
// chose (a Location, an armor line, an entry name) can neither move the cursor or change the
// colours of a terminal showing the log nor show as boxes in the dialog: the usual escapes
// (\a \b \f \n \r \t \v), \xNN for other control bytes, DEL and bytes that are not UTF-8, and
// \u00NN for the C1 control characters. Other characters, " and \ among them, stay as they are.
std::string escapedControls(std::string_view text);

// The text between double quotes, escaped as escapedControls does and with a backslash before "
// and \ as well.
std::string quoted(std::string_view text);

}  // namespace zorvik
