// "Now" from the network time server, and the digest choice that depends on it.
#pragma once

#include <cstdint>

namespace halvard::net {

// Seconds since 1970-01-01 UTC from the time server, or 0 when none answered
// (callers then take the local clock).
int64_t currentTime();

// isCadesTime answers 1 from this instant on (2010-09-02 22:00:01 UTC).
inline constexpr int64_t kCadesCutOver = 1283464801;

}  // namespace halvard::net
