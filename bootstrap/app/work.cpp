/*
 * Runs the update and turns its failure into the text shown to the user.
 */
#include "app/work.hpp"

#include "settings/settings.hpp"
#include "update/updater.hpp"

namespace zorvik {

std::string userMessage(const Error& error, std::string_view communityLink) {
    // Network failures get a fixed text without the error's details; the other kinds quote
    // error.text so that the user can pass it on.
    if (error.isNetwork())
        return "Failed to connect to the Zorvik Client update servers!\n"
               "Check your internet connection or try again later.";
    std::string message = "Unexpected error:\n\"" + error.text + "\"\nNeed help? Join ";
    message += communityLink;
    message += " and create a #bug-report-ticket";
    return message;
}

void work(UpdateUI& ui, const std::string& installDir) {
    if (auto updated = Update(ui, installDir); !updated)
        ui.ShowError(userMessage(updated.error(), settings::communityLink));
}

}  // namespace zorvik
