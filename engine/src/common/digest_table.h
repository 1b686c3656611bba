// The digest choices, made once here: the callers' digest selector, an
// imprint's algorithm NID and a signer's digest algorithm each map to one
// EVP_MD; and for each digest the suite signs with, its signature algorithm
// with RSA, its DigestInfo prefix and whether time marks may use it, so that
// a digest without them is refused rather than mislabelled. Every reader of envelopes and time-stamp responses first makes sure
// the crypto library's digest table holds MD5, SHA-1 and SHA-256.
#pragma once

#include <openssl/evp.h>

#include <cstddef>

namespace halvard {

void ensureDigestTable();

// The exported functions' digest selector: 0 SHA-1, 1 SHA-256; NULL for any
// other value.
const EVP_MD* digestOfSelector(int selector);

// MD5, SHA-1, RIPEMD-160, SHA-224, SHA-256, SHA-384 or SHA-512 by NID; NULL
// for any other.
const EVP_MD* digestOfNid(int nid);

// What signing, the remote key and the time-mark check know of a digest.
struct DigestEntry {
    int nid;
    const EVP_MD* (*md)();
    // sha1WithRSAEncryption and the like.
    int rsaSignatureNid;
    // The DER DigestInfo up to the digest's bytes (RFC 8017, 9.2 note 1).
    const unsigned char* digestInfoPrefix;
    size_t digestInfoPrefixLength;
    // Whether a time mark's imprint may be made with it.
    bool timeMarks;
};

// The entry of the digest by NID; NULL for one the suite does not sign with.
const DigestEntry* digestEntryOfNid(int nid);
// The entry of md; NULL for NULL or one the suite does not sign with.
const DigestEntry* digestEntryOf(const EVP_MD* md);

// Whatever digest the crypto library knows under the algorithm's short name
// (NULL when it knows none), as a signer's digest algorithm is read.
const EVP_MD* digestOfAlgorithm(const ASN1_OBJECT* algorithm);

}  // namespace halvard
