// The bridge's library start and its process-wide state. The bridge takes
// its installation root from the user's folder, not from the registry, so a
// Java program needs no installation of the suite.
#pragma once

#include <string>

namespace malvoc {

// 1 when isCadesTime answered non-zero in init, else 0: the digest selector
// of remotesign. Unguarded, like the library's own state.
extern unsigned char cadesFlag;

// "<user folder>/.Ostrova/vroot/", or "" when there is no usable user folder.
std::string bridgeRoot();

// Reads the settings with the bridge's root and starts the library unless
// this process already holds a start. 0, the start's negative result, or
// TOLM_FAIL without a start when there is no user folder.
int bridgeEngineOpen();

}  // namespace malvoc
