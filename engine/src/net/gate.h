// The one gate every network transfer of the library goes through (SNTP
// aside): it keeps the network state and calls the failure callback.
#pragma once

#include "net/fetch.h"

namespace halvard::net {

// TOLM_OK with the reply in *out, or with nothing when the library is
// offline; kFetchNoData when the transfer brought nothing (and for every LDAP
// fetch without a value); TOLM_FAIL when an HTTP transfer failed. With
// askOnFailure, any result but TOLM_OK asks the callback, and an answer of 1
// takes the library offline.
int gate(const FetchRequest& request, bool askOnFailure, FetchBuffer* out);

}  // namespace halvard::net
