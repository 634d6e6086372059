#pragma once

#include <curl/curl.h>

#include "http/transfer.hpp"

namespace zorvik {

// Sets everything of a request but its URL and time limit: the same for each request of its
// redirect chain.
void ConfigureRequest(CURL* curl, CURLSH* share, const curl_slist* headers, Transfer& transfer);

}  // namespace zorvik
