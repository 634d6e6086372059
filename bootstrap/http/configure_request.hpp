#pragma once

#include <curl/curl.h>

#include <string>

#include "base/error.hpp"
#include "http/transfer.hpp"

namespace zorvik {

// Sets everything of a request but its target and time limit: the same for each request of the
// redirect chain from the URL. Fails, not as a network failure, when libcurl refuses an option
// that security rests on (the protocols, the proxy, the TLS versions, the certificate checks):
// "GET url: cannot set what: reason".
Result<> configureRequest(CURL* curl, CURLSH* share, const curl_slist* headers, Transfer& transfer,
                          const std::string& url);

}  // namespace zorvik
