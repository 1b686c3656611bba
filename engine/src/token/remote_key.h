// The remote key: an RSA key with the signer certificate's public half whose
// private encryption is a signing request to the remote-signing service. It
// carries the account's fields in its KeyReference (card_key_ref.h), like the
// card key.
#pragma once

#include <openssl/rsa.h>

#include <memory>

#include "common/ossl.h"
#include "token/card_key_ref.h"

namespace halvard::token {

// The remote key of cert for a remote reference; NULL for any other
// reference or when cert has no RSA public key.
PKeyPtr buildRemoteKey(std::unique_ptr<KeyReference> reference, X509* cert);

// The raw digest inside the DigestInfo OpenSSL hands over: only the 35-byte
// SHA-1 form (selector 0) or the 51-byte SHA-256 form (selector 1) with its
// exact prefix; false for anything else.
bool digestOfDigestInfo(const unsigned char* input, int length, int digestSelector, const unsigned char** digest,
                        size_t* digestLength);

// OpenSSL's private-operation form. Encryption: the padding check, the raw
// digest to the service, its signature left-padded to the modulus length and
// accepted only when it verifies under the key's public half against input;
// RSA_size(rsa) or -1. Decryption: always -1 (a remote key cannot decrypt).
int remoteRsaPrivEnc(int inputLength, const unsigned char* input, unsigned char* output, RSA* rsa, int padding);
int remoteRsaPrivDec(int inputLength, const unsigned char* input, unsigned char* output, RSA* rsa, int padding);

}  // namespace halvard::token
