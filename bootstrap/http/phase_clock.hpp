#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "http/update_client.hpp"

namespace zorvik {

// Where one request stands. Queued: handed to the client's loop, or waiting there for a
// connection to its host, and not yet started. libcurl has no separate limits for the TLS
// handshake and the response headers, and counts its overall limit from when a request was
// queued, so each phase's clock and the overall one are kept here and checked between libcurl's
// steps.
enum class Phase { Queued, SetUp, Handshake, AwaitingHeaders, Body };

class PhaseClock {
public:
    explicit PhaseClock(const UpdateClientOptions& options) : options_(options) {}

    Phase phase() const { return phase_; }
    // Starts the phase's own clock. Only started requests use up the overall limit, which spans
    // every request of a chain: entering Queued ends the request before, leaving it starts one.
    void enter(Phase next);

    // The failure text of the phase's limit once the phase has outlasted it; none before, and none
    // in the body, which only the overall limit covers.
    std::optional<std::string> expired() const;
    // Whether the started requests together have outlasted the overall limit.
    bool overallExpired() const;
    // How long the current request has run since it left the queue.
    std::chrono::milliseconds requestAge() const;
    // How long libcurl may wait for its sockets before the limits are checked again: until just
    // past the nearest end.
    int millisecondsToCheck() const;

private:
    using Clock = std::chrono::steady_clock;

    struct Limit {
        std::chrono::milliseconds length;
        const char* expiry;  // the failure's text
    };
    std::optional<Limit> limit() const;
    // The overall limit's time left, or none while queued.
    std::optional<Clock::duration> overallLeft() const;

    const UpdateClientOptions& options_;
    Phase phase_ = Phase::Queued;
    Clock::time_point start_ = Clock::now();
    Clock::time_point requestStart_ = start_;
    // The run time of the chain's earlier requests.
    Clock::duration spent_{};
};

}  // namespace zorvik
