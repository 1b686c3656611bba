// The library's network state and the network-failure callback, process-wide.
#pragma once

#include "halvard.h"

namespace halvard::net {

// Online only while the state is exactly 1.
bool isOnline();
int networkState();
void setNetworkState(int state);
// Calls the installed callback (the default answers 1, "go offline").
int askNetworkFunction();
// NULL puts the default back: a stored NULL would be called on the next failure.
void setNetworkFunction(TOLM_NETWORK_FUNCTION callback);

}  // namespace halvard::net
