// The library's own copy of the transport settings (Tolm_SetProxy), read only
// by the remote-signing client.
#pragma once

#include "net/fetch.h"

namespace halvard::net {

// Pointers into the stored copy, NULL where nothing is stored; valid until
// the next Tolm_SetProxy.
Transport storedTransport();

// Replaces the stored copy; NULL or "" stores nothing for that text.
void storeTransport(const char* proxyHost, const char* proxyPort, const char* proxyUser, const char* proxyPassword,
                    const char* socksHost, const char* socksPort, const char* socksUser, const char* socksPassword);

}  // namespace halvard::net
