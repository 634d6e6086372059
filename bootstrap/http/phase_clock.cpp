/*
 * Times a request by two clocks: start_ restarts with each phase, while requestStart_ runs from
 * leaving the queue and spent_ sums the earlier requests. The caller reports phase changes through
 * enter, waits at most millisecondsToCheck, then asks expired and overallExpired.
 */
#include "http/phase_clock.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace zorvik {
namespace {

// Milliseconds until just past the duration, as a poll's time-out.
int millisecondsPast(std::chrono::steady_clock::duration left) {
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(left);
    // Rounded up and one more, as a limit counts as outlasted only once it is exceeded: 2.3 ms
    // left gives 4. A limit already past gives 0, so the wait ends at once.
    return static_cast<int>(std::clamp<std::int64_t>(milliseconds.count() + 1, 0, std::numeric_limits<int>::max()));
}

}  // namespace

void PhaseClock::enter(Phase next) {
    const auto now = Clock::now();
    // Must come before phase_ changes, as both tests compare the old phase with the new. Requests
    // of 2 s and 3 s leave spent_ at 5 s, without the queueing between them.
    if (next == Phase::Queued && phase_ != Phase::Queued) spent_ += now - requestStart_;
    if (next != Phase::Queued && phase_ == Phase::Queued) requestStart_ = now;
    phase_ = next;
    start_ = now;
}

std::optional<PhaseClock::Limit> PhaseClock::limit() const {
    switch (phase_) {
        case Phase::SetUp:
            return Limit{options_.connectTimeout, "connection set-up timed out"};
        case Phase::Handshake:
            return Limit{options_.tlsHandshakeTimeout, "tls handshake timed out"};
        case Phase::AwaitingHeaders:
            return Limit{options_.responseHeaderTimeout, "timeout awaiting response headers"};
        case Phase::Queued:
        case Phase::Body:
            break;
    }
    return std::nullopt;
}

std::optional<std::string> PhaseClock::expired() const {
    const auto current = limit();
    if (!current || Clock::now() - start_ <= current->length) return std::nullopt;
    return current->expiry;
}

std::optional<PhaseClock::Clock::duration> PhaseClock::overallLeft() const {
    if (phase_ == Phase::Queued) return std::nullopt;
    // Goes negative once the limit is passed, which overallExpired tests for.
    return options_.overallTimeout - spent_ - (Clock::now() - requestStart_);
}

bool PhaseClock::overallExpired() const {
    const auto left = overallLeft();
    return left && *left < Clock::duration::zero();
}

std::chrono::milliseconds PhaseClock::requestAge() const {
    if (phase_ == Phase::Queued) return {};
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - requestStart_);
}

int PhaseClock::millisecondsToCheck() const {
    // Stays at the largest int while queued, when neither limit runs.
    int check = std::numeric_limits<int>::max();
    if (const auto current = limit()) check = millisecondsPast(start_ + current->length - Clock::now());
    if (const auto left = overallLeft()) check = std::min(check, millisecondsPast(*left));
    return check;
}

}  // namespace zorvik
