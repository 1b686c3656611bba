// The CRL steps both generations of the revocation check share: reading a
// downloaded CRL, judging its signature and times, finding a serial number
// in it. They log to the caller's family and return facts; each generation
// maps them to its own codes.
#pragma once

#include <openssl/x509.h>

#include <optional>

#include "common/ossl.h"
#include "db/crl_file.h"
#include "log/log.h"

namespace halvard::verify {

// The CRL received into file (see readReceivedCrl), the certificate's entry
// kept. Logs the form it chose; none when the bytes are no CRL.
std::optional<CrlOnDisk> receivedCrl(CrlFile file, X509* cert, log::Family family, const char* label);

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
// The same of a CRL on disk, its signature checked over the file.
CrlVerdict judgeCrl(const CrlOnDisk& crl, X509* issuer, log::Family family, const char* label);

inline bool isUsable(CrlVerdict verdict) { return verdict == CrlVerdict::usable || verdict == CrlVerdict::notYetValid; }

// The entry of the certificate's serial number in the revoked list (it
// belongs to the CRL), NULL when absent; logs its position (-1 when absent).
X509_REVOKED* revokedEntryOf(X509_CRL* crl, X509* cert, log::Family family, const char* label);
// The entry the read kept (the certificate's), the same way.
X509_REVOKED* revokedEntryOf(const CrlOnDisk& crl, log::Family family, const char* label);

// The entry's reason code, 0 when it has none.
long reasonCode(X509_REVOKED* entry);

// Releases the CRL between the two log texts the check writes around it.
void releaseCrl(X509CrlPtr& crl, log::Family family, const char* label);
void releaseCrl(std::optional<CrlOnDisk>& crl, log::Family family, const char* label);

}  // namespace halvard::verify
