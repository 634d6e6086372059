#include "app/work.hpp"

#include "app/program_build.hpp"
#include "app/request_log.hpp"
#include "base/path.hpp"
#include "base/run_log.hpp"
#include "http/update_client.hpp"
#include "platform/platform_tags.hpp"
#include "settings/settings.hpp"
#include "update/own_files.hpp"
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
    const RunLog log(joinPath({installDir, logFileName}));
    log.write(std::string("start: build ") + programBuild + ", platform " + OSArch());
    UpdateClient client({.onRequest = logRequests(log)});
    if (auto updated = Update(ui, installDir, {.client = &client, .log = log}); !updated) {
        log.write((updated.error().isNetwork() ? "network error: " : "error: ") + updated.error().text);
        ui.ShowError(userMessage(updated.error(), settings::communityLink));
    }
}

}  // namespace zorvik
