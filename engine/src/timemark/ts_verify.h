// The check of a time mark against the file it marks, into one TOLM_TIMEMARK:
// the token's signature by a time-stamping authority, the imprint, the
// generation time, the policy and the authority's certificate with its root,
// validity and revocation checks.
#pragma once

#include <openssl/pkcs7.h>
#include <openssl/ts.h>

#include <string>

#include "halvard.h"
#include "net/fetch.h"

namespace halvard::timemark {

// TOLM_OK when the ".tsr" was read (every check result is in *record),
// TOLM_FAIL when it cannot be read. The record is cleared whole first.
int verifyTimeMark(const char* tsrPath, const char* documentPath, TOLM_TIMEMARK* record,
                   const net::Transport& transport);

// The authority's certificate: the token's certificate matching signer info
// 0 by issuer and serial, else its first certificate; NULL when it carries
// none. It belongs to the token.
X509* authorityCertificate(PKCS7* token);

// 1 when signer info 0 of the token verifies over its TSTInfo with cert and
// cert is a time-stamping authority's (sole, critical timeStamping usage).
int tokenSignatureOk(PKCS7* token, X509* cert);

// The generation time as fourteen digits and "Z", fractions of a second
// dropped; "" when the time is malformed.
std::string genTimeText(const ASN1_GENERALIZEDTIME* time);

}  // namespace halvard::timemark
