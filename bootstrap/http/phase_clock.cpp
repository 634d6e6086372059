/*
 * Measures the time a request has spent in its current phase against that phase's limit. enter
 * restarts the clock, limit chooses the length and the failure text, and both expired and
 * millisecondsToCheck build on it.
 */
#include "http/phase_clock.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace zorvik {

void PhaseClock::enter(Phase next) {
    phase_ = next;
    start_ = Clock::now();
}

std::optional<PhaseClock::Limit> PhaseClock::limit() const {
    switch (phase_) {
        case Phase::SetUp:
            return Limit{options_.connectTimeout, "connection set-up timed out"};
        case Phase::Handshake:
            return Limit{options_.tlsHandshakeTimeout, "tls handshake timed out"};
        case Phase::AwaitingHeaders:
            return Limit{options_.responseHeaderTimeout, "timeout awaiting response headers"};
        case Phase::Body:
            break;
    }
    return std::nullopt;
}

std::optional<std::string> PhaseClock::expired() const {
    const auto current = limit();
    // A phase exactly as long as its limit has not expired yet.
    if (!current || Clock::now() - start_ <= current->length) return std::nullopt;
    return current->expiry;
}

int PhaseClock::millisecondsToCheck() const {
    const auto current = limit();
    if (!current) return std::numeric_limits<int>::max();
    // Rounded up, then one more, so that the wait ends past the limit: 2.3 ms left gives 3, then
    // 4. When 5 ms overdue, -4 is clamped to 0.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(start_ + current->length - Clock::now());
    return static_cast<int>(std::clamp<std::int64_t>(left.count() + 1, 0, std::numeric_limits<int>::max()));
}

}  // namespace zorvik
