// The RFC 3161 request the library sends: version 1, the document's digest
// with NULL algorithm parameters, the policy only when one is given, a
// random nonce (the authority echoes it, so a replayed token shows), certReq
// TRUE, no extensions.
#pragma once

#include <openssl/asn1.h>
#include <openssl/evp.h>

#include <cstddef>
#include <string>

#include "common/ossl.h"

namespace halvard::timemark {

// A fresh random 64-bit nonce (positive); NULL when the random generator
// fails.
Asn1IntegerPtr newNonce();

// The DER of the request; false when it cannot be built. policy may be NULL.
bool buildTimeStampRequest(const EVP_MD* digest, const unsigned char* hashed, size_t hashedLength,
                           const ASN1_OBJECT* policy, const ASN1_INTEGER* nonce, std::string* der);

}  // namespace halvard::timemark
