// The older generation's certificate and revocation checks (the functions
// behind the older envelope getters and token certificate exports): the
// root by the older lookup, the older certificate check, the CRL check on
// the key-keyed cache and the older download, the OCSP check over its own
// plain exchange. They log in the older family and answer the older codes.
//
// No check contacts a host that a forged certificate names: the revocation
// checks are given the root checkedRootOf found, never a looked-up root
// that did not sign the certificate.
#pragma once

#include <openssl/x509.h>

#include <string>

#include "common/ossl.h"
#include "net/ocsp_exchange.h"
#include "verify/revocation.h"

namespace halvard::legacy {

// Codes of the older checks (not every check gives every code).
enum LegacyCode : int {
    kLegacyOk = 0,
    kLegacyRevoked = 1,
    kLegacyNotSignedByRoot = 1,
    kLegacySignatureNotVerified = 1,
    kLegacyCertExpired = 2,
    kLegacyCrlExpired = 3,
    kLegacyNoAnswer = 4,  // OCSP: none, not successful, nonce, unknown
    kLegacyNoRoot = 5,
    kLegacySuspended = 6,  // certificateHold
    kLegacyBadCrlSignature = 7,
    kLegacyNoResponder = 8,  // no OCSP address, or one the parser rejects
    kLegacyNoCrl = 9,
    kLegacyNoBinaryEnvelope = 13,  // a missing file, or no DER or BER PKCS#7 structure
    kLegacyNotForSigning = 14,     // not a non-repudiation-only certificate
    kLegacyError = -1,
};

// The older lookup's root of the certificate's issuer, only when its key
// verifies the certificate's signature; else none.
X509Ptr checkedRootOf(X509* cert);

// _X509_verify: 0 valid, 1 signature not verified by the root, 2 expired
// (notAfter against now; notBefore is not looked at), 5 no root, 14 not a
// non-repudiation-only certificate, -1 no certificate or a notAfter that
// cannot be compared.
int certificateCheck(X509* cert);

// CRL_verify: 0 usable (also when not yet valid), 7 bad signature, 3
// expired, -1 no issuer key, a verification error or an unreadable or
// missing time field.
int checkCrl(X509_CRL* crl, X509* issuer);

// download_crl: the CRL at url through URL_download (PEM or DER) into a
// private file, cert's entry kept; none when nothing usable arrived.
std::optional<CrlOnDisk> downloadCrl(const char* url, X509* cert);

// CRL_get: the cached CRL, or one downloaded from the first distribution
// point and stored in the key-keyed cache before it is checked.
std::optional<CrlOnDisk> findCrl(X509* cert, verify::CrlSource source);

// CRL_validitycheck: 0 not listed, 1 listed, 6 listed as certificateHold
// (whatever the revocation date), 9 no CRL, else checkCrl's code.
int crlStatus(X509* cert, X509* issuer, verify::CrlSource source);

// OCSP_validitycheck: 0 good, 1 revoked, 6 certificateHold, 4 no answer,
// not successful, a nonce missing or different, no single response for the
// certificate, unknown; 8 no or an unparsable address; -1 response not
// signed for the issuer.
int ocspStatus(X509* issuer, X509* cert, const net::OcspExchangeLimits& limits = {});

}  // namespace halvard::legacy
