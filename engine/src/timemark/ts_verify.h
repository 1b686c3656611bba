// The check of a time mark against the file it marks, into one TOLM_TIMEMARK:
// the token's signature by a time-stamping authority, the imprint, the
// generation time, the policy and the authority's certificate with its root,
// validity and revocation checks.
#pragma once

#include <openssl/ts.h>
#include <openssl/x509.h>

#include <string>

#include "halvard.h"
#include "net/fetch.h"
#include "timemark/ts_response_reader.h"

namespace halvard::timemark {

// TOLM_OK when the ".tsr" was read (every check result is in *record),
// TOLM_FAIL when it cannot be read. The record is cleared whole first.
int verifyTimeMark(const char* tsrPath, const char* documentPath, TOLM_TIMEMARK* record,
                   const net::Transport& transport);

// The authority's certificate: the certificate of the token's set that its
// first signer info identifies (issuer and serial, or subject key
// identifier); NULL when none does. It belongs to the token.
X509* authorityCertificate(const TimeMark& mark);

// 1 when the token's first signer info verifies over its TSTInfo with cert,
// its ESS attributes name cert (essBindingHolds) and cert is a
// time-stamping authority's (sole, critical timeStamping usage); else 0.
int tokenSignatureOk(const TimeMark& mark, X509* cert);

// The generation time as fourteen digits and "Z", fractions of a second
// dropped; "" when the time is malformed.
std::string genTimeText(const ASN1_GENERALIZEDTIME* time);

}  // namespace halvard::timemark
