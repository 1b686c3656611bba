// The fetch behind the gate: the one place where a URL is sent to LDAP or to
// HTTP(S).
#include <cstring>

#include "net/fetch.h"

namespace halvard::net {

// Case-sensitive, so "ldaps" URLs go to LDAP too.
bool isLdapUrl(const char* url) { return url != nullptr && strncmp(url, "ldap", 4) == 0; }

TransferLimits limitsOf(const FetchRequest& request) {
    TransferLimits limits = transferLimits(request.kind);
    if (request.maxBytes != 0) limits.maxBytes = request.maxBytes;
    if (request.stallSeconds != 0) limits.floorSeconds = request.stallSeconds;
    return limits;
}

int fetchUrl(const FetchRequest& request, FetchBuffer* out) {
    out->clear();
    if (request.url == nullptr) return TOLM_FAIL;
    if (isLdapUrl(request.url)) return ldapFetch(request, out);
    return httpFetch(request, out);
}

}  // namespace halvard::net
