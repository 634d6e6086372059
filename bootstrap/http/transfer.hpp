#pragma once

#include <curl/curl.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "http/open_sockets.hpp"
#include "http/phase_clock.hpp"
#include "http/response_body.hpp"
#include "http/response_head.hpp"
#include "http/trust_anchors.hpp"
#include "http/update_client.hpp"

namespace zorvik {

// The state of one request across its redirect chain, which libcurl's callbacks share. libcurl
// makes one request of the chain at a time, on the client's loop thread while the caller waits;
// only the last response's body reaches the receiver.
struct Transfer {
    Transfer(CURL* curl, OpenSockets& sockets, const TrustAnchors& anchors, const UpdateClientOptions& options,
             BodyReceiver& receiver)
        : curl(curl), sockets(sockets), anchors(anchors), options(options), clock(options), body(receiver) {}

    CURL* curl;
    OpenSockets& sockets;
    const TrustAnchors& anchors;
    const UpdateClientOptions& options;

    PhaseClock clock;
    // The client's text for a phase limit that ran out.
    std::string timeoutCause;
    // libcurl's text of the failure of the latest attempt, if it gave one.
    char errorText[CURL_ERROR_SIZE] = "";

    // The head of the response being received.
    ResponseHead head;
    // It ended as a redirect to follow.
    bool redirected = false;
    ResponseBody body;

    // The request opened a connection of its own; else it reuses a kept-alive one.
    bool newConnection = false;
    // It was not sent: the kept-alive connection it would reuse holds bytes no request asked for.
    bool staleConnection = false;
    std::chrono::steady_clock::time_point requestStart;

    // Each request of the chain is queued, then sets up (or reuses) its connection and reads a
    // head of its own.
    void startRequest();
    // The failure text of the limit that the request has outlasted, its phase's or the overall
    // one (in libcurl's words, as the request's progress stands); none while within them.
    std::optional<std::string> expired() const;
    // At the end of a response's head: a redirect to follow has its body dropped, any other
    // response's body is the content.
    void endHead();
    // The content begins, once per chain.
    void startBody();
    // What the request of the chain just made came to.
    RequestRecord record(const std::string& url) const;
    // The text of the latest attempt's failure, the client's or libcurl's; empty when neither gave one.
    std::string_view failureText() const;
};

}  // namespace zorvik
