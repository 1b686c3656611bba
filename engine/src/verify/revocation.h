// Revocation checks of one certificate against its issuer root: the OCSP
// answer of the responder the certificate names, and the CRL of its first
// distribution point, from the CRL cache or downloaded into it. Both are
// evaluated at the verification date: a certificate revoked after it counts
// as good. The results are the status values of TOLM_CERT (halvard.h).
#pragma once

#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "common/ossl.h"
#include "db/crl_file.h"
#include "halvard.h"
#include "net/fetch.h"

namespace halvard::verify {

// Where crlStatus and findCrl take the CRL from: the cache only, or a
// download that is stored in the cache.
enum class CrlSource { cache, download };

// Fills record->OcspStatus and record->CrlStatus. Online: OCSP, then the
// cached CRL and, when that is unusable, a downloaded one. Offline: no OCSP
// request, and the cached CRL only.
void checkRevocation(TOLM_CERT* record, X509* cert, X509* issuer, const net::Transport& transport, int64_t date);

// The OCSP status at date: TOLM_REV_GOOD, TOLM_REV_REVOKED, TOLM_REV_SUSPENDED,
// TOLM_REV_ERROR (response signature or signer not trusted by the issuer),
// TOLM_OCSP_FAILED or TOLM_OCSP_NO_ADDRESS.
int ocspStatus(X509* cert, X509* issuer, const net::Transport& transport, int64_t date);

// The CRL status at date: TOLM_REV_GOOD, TOLM_REV_REVOKED, TOLM_REV_SUSPENDED,
// TOLM_REV_ERROR (no issuer key) or TOLM_CRL_UNUSABLE.
int crlStatus(X509* cert, X509* issuer, const net::Transport& transport, CrlSource source, int64_t date);

// The certificate's CRL from the cache, or downloaded and stored; none when
// there is none.
std::optional<CrlOnDisk> findCrl(X509* cert, const net::Transport& transport, CrlSource source);

// A CRL fetched from url (PEM or DER) into a private file, cert's entry
// kept; none when the fetch or the read fails. maxBytes, when not 0, stands
// in for the cap of a CRL transfer (tests narrow it). The file goes with
// the result, also when there is none.
std::optional<CrlOnDisk> downloadCrl(const char* url, const net::Transport& transport, X509* cert, size_t maxBytes = 0);

// 0 when the CRL is signed by the issuer's key and current; TOLM_REV_ERROR
// when the issuer has no usable key; TOLM_CRL_UNUSABLE otherwise.
int checkCrl(X509_CRL* crl, X509* issuer);

}  // namespace halvard::verify
