#include "http/classify_failure.hpp"

#include "base/quote.hpp"
namespace zorvik {

std::unexpected<Error> classifyFailure(CURLcode code, Phase phase, std::string_view text, const std::string& url) {
    switch (code) {
        case CURLE_PARTIAL_FILE:
            return unexpectedEof();
        case CURLE_RECV_ERROR:
            // libcurl reports a body's broken chunk framing as it reports a broken connection;
            // only its text tells the server's fault from the network's.
            if (phase == Phase::Body && text.ends_with(" in chunked-encoding"))
                return fail(lowerFirst(std::string(text)));
            break;
        case CURLE_OUT_OF_MEMORY:
            // What libcurl reports for a header line over its limit of 100 KB.
            if (phase == Phase::AwaitingHeaders)
                return networkFail("GET " + escapedControls(url) + ": response header too large");
            break;
        default:
            break;
    }
    const std::string cause = text.empty() ? curl_easy_strerror(code) : std::string(text);
    return networkFail("GET " + escapedControls(url) + ": " + escapedControls(lowerFirst(cause)));
}

}  // namespace zorvik
