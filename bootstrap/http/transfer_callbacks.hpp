#pragma once

#include <curl/curl.h>

#include "http/transfer.hpp"

namespace zorvik {

// Hooks the transfer into libcurl's steps: its start, the heads and body it receives, the sockets it opens
// and closes, the moment a request is ready to go out, and each new connection's TLS context.
void setTransferCallbacks(CURL* curl, Transfer& transfer);

}  // namespace zorvik
