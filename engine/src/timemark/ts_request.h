// The RFC 3161 request the library sends: version 1, the document's digest
// with NULL algorithm parameters, the policy only when one is given, no
// nonce, certReq TRUE, no extensions.
#pragma once

#include <openssl/asn1.h>
#include <openssl/evp.h>

#include <cstddef>
#include <string>

namespace halvard::timemark {

// The DER of the request; false when it cannot be built. policy may be NULL.
bool buildTimeStampRequest(const EVP_MD* digest, const unsigned char* hashed, size_t hashedLength,
                           const ASN1_OBJECT* policy, std::string* der);

}  // namespace halvard::timemark
