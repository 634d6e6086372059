#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/run_log.hpp"
#include "http/update_client.hpp"
#include "openpgp/update_signature.hpp"
#include "platform/env.hpp"
#include "platform/single_instance_lock.hpp"
#include "settings/settings.hpp"
#include "update/mirrors.hpp"

namespace zorvik {

// The built-in content servers, in the order they are asked: the setting's hosts, separated
// by ";" as in a CMake list.
inline std::vector<std::string> builtInServers(std::string_view list = settings::contentServer) {
    std::vector<std::string> servers;
    std::size_t at = 0;
    for (std::size_t end; (end = list.find(';', at)) != std::string_view::npos; at = end + 1)
        servers.emplace_back(list.substr(at, end - at));
    servers.emplace_back(list.substr(at));
    return servers;
}

// Where a run fetches from, whom it trusts, and what of the process it uses. The program uses
// the built-in and process-wide values; tests and tools bring their own.
struct UpdateSource {
    // The content servers, hosts optionally with :port, asked for the manifest in this order.
    std::vector<std::string> servers = builtInServers();
    // Where the steps' resources on those servers are fetched when the server fails them: the
    // verified manifest's mirrors; none before a manifest names them.
    Mirrors mirrors;
    UpdateClient* client = &sharedUpdateClient();
    TrustedKey trusted;
    // What %BOOTSTRAP% stands for, read when a step is prepared: the entry sets the
    // process-wide path at start-up, after a source may have been made.
    const std::string* bootstrapFile = &zorvik::bootstrapFile;
    // The lock a fork step releases.
    SingleInstanceLock* lock = &installLock;
    // Where each step's outcome is written; by default nowhere.
    RunLog log;
};

}  // namespace zorvik
