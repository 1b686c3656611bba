// The library's own copy of the transport settings (Tolm_SetProxy), read only
// by the remote-signing client.
#pragma once

#include "net/fetch.h"

namespace halvard::net {

// Pointers into the stored copy, NULL where nothing is stored; valid until
// the next Tolm_SetProxy.
Transport storedTransport();

}  // namespace halvard::net
