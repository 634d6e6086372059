#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "http/update_client.hpp"

namespace zorvik {

// Where one request stands. libcurl has no separate limits for the TLS handshake and the response
// headers, so each phase's clock is kept here and checked between libcurl's steps.
enum class Phase { SetUp, Handshake, AwaitingHeaders, Body };

class PhaseClock {
public:
    explicit PhaseClock(const UpdateClientOptions& options) : options_(options) {}

    Phase phase() const { return phase_; }
    // Starts the phase's own clock.
    void enter(Phase next);

    // The failure text of the phase's limit once the phase has outlasted it; none before, and none
    // in the body, which only the overall limit covers.
    std::optional<std::string> expired() const;
    // How long libcurl may wait for its sockets before the limit is checked again: until just past
    // its end.
    int millisecondsToCheck() const;

private:
    using Clock = std::chrono::steady_clock;

    struct Limit {
        std::chrono::milliseconds length;
        const char* expiry;  // the failure's text
    };
    std::optional<Limit> limit() const;

    const UpdateClientOptions& options_;
    Phase phase_ = Phase::SetUp;
    Clock::time_point start_ = Clock::now();
};

}  // namespace zorvik
