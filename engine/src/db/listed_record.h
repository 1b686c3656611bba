// Certificate records as the listings hand them out (card certificates and
// the remote account's certificates): the certificate fields, whether the
// issuer's root is trusted, and revocation statuses that say no check ran.
#pragma once

#include <openssl/x509.h>

#include "halvard.h"

namespace halvard::db {

// Every caller's record array (TOLM_CARD, TOLM_CERT) holds this many.
constexpr int kListCapacity = 50;

// All zero but CrlStatus and OcspStatus, which carry the "not checked"
// presets: a listing runs no revocation check, and 0 would claim "good".
void clearListedRecord(TOLM_CERT* record);

// fillCertRecord, the "not checked" presets, and CertRootOk = 1 when the
// trusted-root database holds the root of the certificate's issuer.
// NickName is left to the caller.
void fillListedRecord(TOLM_CERT* record, X509* cert);

}  // namespace halvard::db
