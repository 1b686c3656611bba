// The library's network state and the network-failure callback, process-wide.
#pragma once

namespace halvard::net {

// Online only while the state is exactly 1.
bool isOnline();
void setNetworkState(int state);
// Calls the installed callback (the default answers 1, "go offline").
int askNetworkFunction();

}  // namespace halvard::net
