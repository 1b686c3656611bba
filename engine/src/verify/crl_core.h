// The CRL steps both generations of the revocation check share: reading a
// downloaded CRL, judging its signature and times, finding a serial number
// in it. They log to the caller's family and return facts; each generation
// maps them to its own codes.
#pragma once

#include <openssl/x509.h>

#include <cstddef>
#include <string>

#include "common/ossl.h"
#include "log/log.h"

namespace halvard::verify {

// The CRL read from exactly these bytes: PEM when a begin marker comes
// before the first end marker, wherever they lie, else DER. Logs the form
// it chose; NULL when the bytes are no CRL. der gets the DER exactly as
// received (the PEM block's body, or the bytes the DER parse took): what the
// cache stores.
X509CrlPtr crlFromBytes(const unsigned char* data, size_t size, log::Family family, const char* label,
                        std::string* der);

// What judgeCrl found. A CRL that is not yet valid is accepted without a
// look at its next update.
enum class CrlVerdict {
    usable,
    notYetValid,
    noIssuerKey,
    verifyError,   // the signature check itself failed
    badSignature,  // checked, and it does not match
    badLastUpdate,
    noNextUpdate,  // counted as an unreadable next-update time
    badNextUpdate,
    expired,
};

// The CRL's signature under the issuer's key, and its times against now
// (never the verification date), with the log texts of CRL_verify.
CrlVerdict judgeCrl(X509_CRL* crl, X509* issuer, log::Family family, const char* label);

inline bool isUsable(CrlVerdict verdict) { return verdict == CrlVerdict::usable || verdict == CrlVerdict::notYetValid; }

// The entry of the certificate's serial number in the revoked list (it
// belongs to the CRL), NULL when absent; logs its position (-1 when absent).
X509_REVOKED* revokedEntryOf(X509_CRL* crl, X509* cert, log::Family family, const char* label);

// The entry's reason code, 0 when it has none.
long reasonCode(X509_REVOKED* entry);

// Releases the CRL between the two log texts the check writes around it.
void releaseCrl(X509CrlPtr& crl, log::Family family, const char* label);

}  // namespace halvard::verify
