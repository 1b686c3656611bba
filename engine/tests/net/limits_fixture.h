// The limits tests' world: the hostile peer, the table's times shortened for
// the test, a clock for "ended within", and the gate fixture's network state
// and log.
#pragma once

#include <chrono>
#include <string>

#include "gate_fixture.h"
#include "hostile_peer.h"
#include "net/transfer_limits.h"

namespace nettest {

// The table at 1/40 of its times while it lives: the totals of 30 s become
// 0.75 s, the CRL's 120 s 3 s, every floor window 1 s.
class ShortenedLimits {
public:
    static constexpr long kPermille = 25;
    ShortenedLimits() { halvard::net::setTransferTimeScale(kPermille); }
    ~ShortenedLimits() { halvard::net::setTransferTimeScale(1000); }
    ShortenedLimits(const ShortenedLimits&) = delete;
    ShortenedLimits& operator=(const ShortenedLimits&) = delete;
};

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::milliseconds;

inline Millis since(Clock::time_point start) { return std::chrono::duration_cast<Millis>(Clock::now() - start); }

// The reply a slow OCSP responder was measured with: 494 bytes.
inline std::string measuredSlowReply() { return std::string(494, '\x30'); }

// Endless, but slow enough that no cap is reached within a test's deadline.
inline constexpr size_t kEndlessRate = 64 * 1024;
inline constexpr size_t kHundredMB = size_t{100} * 1000 * 1000;

class LimitsTest : public GateTest {
protected:
    // What a transfer may take past its total: libcurl's checks and our own
    // set-up and tear-down.
    static constexpr Millis kSlack{2000};

    static Millis totalOf(halvard::net::TransferKind kind) {
        return Millis(halvard::net::transferLimits(kind).totalMs);
    }

    ShortenedLimits shortened_;
    testkit::HostilePeer peer_;
};

}  // namespace nettest
