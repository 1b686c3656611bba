// Network state and failure callback. Unguarded on purpose: the library is
// entered from one thread at a time.
#include "net/network_state.h"

#include "halvard.h"

namespace halvard::net {

namespace {

int defaultNetworkFunction() { return 1; }

int g_state = 1;
TOLM_NETWORK_FUNCTION g_callback = defaultNetworkFunction;

}  // namespace

bool isOnline() { return g_state == 1; }

void setNetworkState(int state) { g_state = state; }

int askNetworkFunction() { return g_callback(); }

}  // namespace halvard::net

extern "C" {

HALVARD_API void SET_NetworkState(int state) { halvard::net::setNetworkState(state); }

HALVARD_API int GET_NetworkState(void) { return halvard::net::g_state; }

// NULL puts the default back: a stored NULL would be called on the next failure.
HALVARD_API void SET_NetworkFunction(TOLM_NETWORK_FUNCTION callback) {
    halvard::net::g_callback = callback != nullptr ? callback : halvard::net::defaultNetworkFunction;
}

}  // extern "C"
