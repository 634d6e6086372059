#include "http/transfer.hpp"

namespace zorvik {

void Transfer::startRequest() {
    requestStart = std::chrono::steady_clock::now();
    clock.enter(Phase::SetUp);
    head = ResponseHead{};
    redirected = newConnection = staleConnection = false;
    errorText[0] = '\0';  // libcurl keeps the text of an attempt that it aborted
}

void Transfer::endHead() {
    redirected = head.redirects();
    if (redirected) clock.enter(Phase::Body);
    else startBody();
}

void Transfer::startBody() {
    if (body.started()) return;
    clock.enter(Phase::Body);
    // The length libcurl is about to read, as it framed the body: none after a bodyless status,
    // unknown for a chunked body.
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    body.start(head, length);
}

RequestRecord Transfer::record(const std::string& url) const {
    curl_off_t bytes = 0;
    curl_easy_getinfo(curl, CURLINFO_SIZE_DOWNLOAD_T, &bytes);
    return {.url = url,
            .status = head.status(),
            .bytes = static_cast<std::int64_t>(bytes),
            .duration =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - requestStart),
            .connection = newConnection ? RequestRecord::Connection::New : RequestRecord::Connection::Reused};
}

std::string_view Transfer::failureText() const {
    if (!timeoutCause.empty()) return timeoutCause;
    return errorText;
}

}  // namespace zorvik
