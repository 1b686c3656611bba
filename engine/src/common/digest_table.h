// The digest choices, made once here: the callers' digest selector, an
// imprint's algorithm NID and a signer's digest algorithm each map to one
// EVP_MD. Every reader of envelopes and time-stamp responses first makes sure
// the crypto library's digest table holds MD5, SHA-1 and SHA-256.
#pragma once

#include <openssl/evp.h>

namespace halvard {

void ensureDigestTable();

// The exported functions' digest selector: 0 SHA-1, 1 SHA-256; NULL for any
// other value.
const EVP_MD* digestOfSelector(int selector);

// MD5, SHA-1, RIPEMD-160, SHA-224, SHA-256, SHA-384 or SHA-512 by NID; NULL
// for any other.
const EVP_MD* digestOfNid(int nid);

// Whatever digest the crypto library knows under the algorithm's short name
// (NULL when it knows none), as a signer's digest algorithm is read.
const EVP_MD* digestOfAlgorithm(const ASN1_OBJECT* algorithm);

}  // namespace halvard
