// LDAP fetch of "ldap" URLs (CRL distribution points). Not built yet: every
// LDAP URL finds no value, which the gate reports as "no data".
#include "net/fetch.h"

namespace halvard::net {

int ldapFetch(const FetchRequest& request, FetchBuffer* out) {
    (void)request;
    out->clear();
    TRACE_debug("ldapFetch", "%s", "LDAP fetch not available");
    return TOLM_FAIL;
}

}  // namespace halvard::net
