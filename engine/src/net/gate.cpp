// The transport gate: every transfer of the library passes here.
#include "net/gate.h"

#include "halvard.h"
#include "net/network_state.h"

namespace halvard::net {

int gate(const FetchRequest& request, bool askOnFailure, FetchBuffer* out) {
    out->clear();
    if (!isOnline()) return TOLM_OK;
    int result = fetchUrl(request, out);
    if (result == TOLM_OK && out->empty()) result = kFetchNoData;
    if (result != TOLM_OK && isLdapUrl(request.url)) result = kFetchNoData;
    if (result != TOLM_OK) out->clear();
    if (askOnFailure && result != TOLM_OK && askNetworkFunction() == 1) setNetworkState(0);
    return result;
}

}  // namespace halvard::net
