// Time-stamping authority certificates for the test PKI kit.
#pragma once

#include <string>

#include "pki_kit.h"

namespace testkit {

// What RFC 3161 asks of an authority's certificate, and what TS_RESP_CTX and
// `openssl ts -verify` require: digitalSignature (critical) and timeStamping
// as the sole, critical extended key usage. Tests tweak the spec for the
// certificates an authority must not have.
CertSpec tsaSpec(const std::string& commonName = "Ostrova Test TSA");
Credential makeTsa(const Credential& issuer, const std::string& commonName = "Ostrova Test TSA");
// An authority that is its own root (a CA flag, the same usages).
Credential makeSelfSignedTsa(const std::string& commonName = "Ostrova Self-Signed TSA");

}  // namespace testkit
