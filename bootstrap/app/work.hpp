#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"
#include "update/update_ui.hpp"

namespace zorvik {

// The text the user sees for a failed run: the network message or the unexpected-error
// message with the failure's text and the community link.
std::string userMessage(const Error& error, std::string_view communityLink);

// The work thread's job: run the update and show a failure, each event of the run written to
// bootstrap.log in the install folder; returns only on success.
void work(UpdateUI& ui, const std::string& installDir);

}  // namespace zorvik
