#pragma once

#include <curl/curl.h>

#include <string>
#include <string_view>

#include "base/error.hpp"
#include "http/phase_clock.hpp"

namespace zorvik {

// The failure of a request to the URL that libcurl ended with the code (not CURLE_OK) in the
// phase. The text is libcurl's for the failure, or the client's for a phase limit that ran out;
// empty when neither gave one. A body cut short ("unexpected EOF") and a body's broken chunk
// framing are the server's faults, not network failures; anything else is the network failure
// "GET url: cause".
std::unexpected<Error> classifyFailure(CURLcode code, Phase phase, std::string_view text, const std::string& url);

}  // namespace zorvik
