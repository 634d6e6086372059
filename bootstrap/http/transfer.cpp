/*
 * Takes a request through its phases and gathers what came of it. startRequest() resets what
 * belongs to one attempt, while the body and timeoutCause last for the whole chain. endHead() then
 * sorts a redirect from content, and expired(), record() and failureText() report from the clock,
 * libcurl's counters and the two error texts.
 */
#include "http/transfer.hpp"

namespace zorvik {

void Transfer::startRequest() {
    requestStart = std::chrono::steady_clock::now();
    clock.enter(Phase::Queued);
    // A new head awaits a status line again, and its status stays 0 if no response comes.
    head = ResponseHead{};
    redirected = newConnection = staleConnection = false;
    errorText[0] = '\0';  // libcurl keeps the text of an attempt that it aborted
}

std::optional<std::string> Transfer::expired() const {
    if (auto cause = clock.expired()) return cause;
    if (!clock.overallExpired()) return std::nullopt;
    curl_off_t received = 0;
    curl_off_t announced = -1;
    curl_easy_getinfo(curl, CURLINFO_SIZE_DOWNLOAD_T, &received);
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    std::string cause = "operation timed out after " + std::to_string(clock.requestAge().count()) +
                        " milliseconds with " + std::to_string(received);
    // With 512 bytes received, the text ends "with 512 out of 2048 bytes received" if 2048 were
    // announced, else "with 512 bytes received".
    if (announced >= 0) cause += " out of " + std::to_string(announced);
    return cause + " bytes received";
}

void Transfer::endHead() {
    redirected = head.redirects();
    // The body must stay unstarted here: once it has started, onHeader takes further header lines
    // for trailers and would skip the next response's head.
    if (redirected) clock.enter(Phase::Body);
    else startBody();
}

void Transfer::startBody() {
    // onBody calls this for each piece of content and outcome() once more at the end, so later
    // calls must change nothing.
    if (body.started()) return;
    clock.enter(Phase::Body);
    // The length libcurl is about to read, as it framed the body: none after a bodyless status,
    // unknown for a chunked body.
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    body.start(head, length);
}

namespace {

RequestRecord::Protocol protocolOf(long version) {
    switch (version) {
        case CURL_HTTP_VERSION_1_0:
        case CURL_HTTP_VERSION_1_1:
            return RequestRecord::Protocol::Http1;
        case CURL_HTTP_VERSION_2_0:
            return RequestRecord::Protocol::Http2;
        default:
            return RequestRecord::Protocol::None;
    }
}

}  // namespace

RequestRecord Transfer::record(const std::string& url) const {
    curl_off_t bytes = 0;
    curl_easy_getinfo(curl, CURLINFO_SIZE_DOWNLOAD_T, &bytes);
    long version = 0;
    curl_easy_getinfo(curl, CURLINFO_HTTP_VERSION, &version);
    // A second attempt sets requestStart anew, so the duration leaves out a first one refused for
    // its stale connection.
    return {.url = url,
            .status = head.status(),
            .bytes = static_cast<std::int64_t>(bytes),
            .duration =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - requestStart),
            .connection = newConnection ? RequestRecord::Connection::New : RequestRecord::Connection::Reused,
            .protocol = protocolOf(version)};
}

std::string_view Transfer::failureText() const {
    // The loop itself cuts off a request that outlasts a limit, so the client's cause goes before
    // libcurl's text.
    if (!timeoutCause.empty()) return timeoutCause;
    return errorText;
}

}  // namespace zorvik
