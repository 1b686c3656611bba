// The two revocation answers of a certificate, independent of each other.
#include "verify/revocation.h"

#include "net/network_state.h"

namespace halvard::verify {

// The OCSP answer and the CRL answer are independent: one does not decide whether the other is
// asked.
void checkRevocation(TOLM_CERT* record, X509* cert, X509* issuer, const net::Transport& transport, int64_t date) {
    if (net::isOnline()) {
        record->OcspStatus = ocspStatus(cert, issuer, transport, date);
        int crl = crlStatus(cert, issuer, transport, CrlSource::cache, date);
        // Only TOLM_CRL_UNUSABLE from the cache leads to a download; any other cache answer
        // stands.
        if (crl == TOLM_CRL_UNUSABLE) crl = crlStatus(cert, issuer, transport, CrlSource::download, date);
        record->CrlStatus = crl;
        return;
    }
    record->OcspStatus = TOLM_OCSP_OFFLINE;
    const int crl = crlStatus(cert, issuer, transport, CrlSource::cache, date);
    // Offline, an unusable cached CRL is reported as TOLM_CRL_OFFLINE, and every other CRL code
    // passes through unchanged.
    record->CrlStatus = crl == TOLM_CRL_UNUSABLE ? TOLM_CRL_OFFLINE : crl;
}

}  // namespace halvard::verify
