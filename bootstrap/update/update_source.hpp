#pragma once

#include <string>
#include <string_view>

#include "base/run_log.hpp"
#include "http/update_client.hpp"
#include "openpgp/update_signature.hpp"
#include "platform/env.hpp"
#include "platform/single_instance_lock.hpp"
#include "settings/settings.hpp"

namespace zorvik {

// Where a run fetches from, whom it trusts, and what of the process it uses. The program uses
// the built-in and process-wide values; tests and tools bring their own.
struct UpdateSource {
    std::string_view server = settings::contentServer;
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
