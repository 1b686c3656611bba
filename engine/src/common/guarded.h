// The exception barrier of the exported functions: no exception may cross the
// C boundary, so each export runs its C++ core through guarded().
#pragma once

#include "halvard.h"

namespace halvard {

// Runs body and returns its result; any exception (in practice bad_alloc)
// becomes TOLM_FAIL.
template <class Body>
int guarded(Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return TOLM_FAIL;
    }
}

}  // namespace halvard
