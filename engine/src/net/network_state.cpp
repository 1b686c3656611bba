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

int networkState() { return g_state; }

int askNetworkFunction() { return g_callback(); }

void setNetworkFunction(TOLM_NETWORK_FUNCTION callback) {
    g_callback = callback != nullptr ? callback : defaultNetworkFunction;
}

}  // namespace halvard::net
