#pragma once

#include "base/run_log.hpp"
#include "http/update_client.hpp"

namespace zorvik {

// An observer that writes each request to the log: "GET url: 200, 1234 bytes, 56 ms, new
// connection" ("reused connection" on a kept-alive one), or "GET url: no response after 56 ms".
RequestObserver logRequests(RunLog log);

}  // namespace zorvik
