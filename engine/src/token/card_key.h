// RSA keys whose private half stays outside the process: OpenSSL computes
// digests, DigestInfo and padding checks and calls back only for the private
// operation itself, which goes to the card (C_Sign, C_Decrypt) or, for a
// remote key, to the remote-signing service. Each key carries its
// KeyReference (card_key_ref.h) as ex_data.
#pragma once

#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <memory>
#include <optional>
#include <string>

#include "common/ossl.h"
#include "token/card_key_ref.h"
#include "token/token_session.h"

namespace halvard::token {

using RsaPrivateOperation = int (*)(int inputLength, const unsigned char* input, unsigned char* output, RSA* rsa,
                                    int padding);

// A copy of OpenSSL's default RSA method, named name, whose private
// encryption and decryption are the given operations; NULL on failure. The
// caller owns it (RSA_meth_free) and keeps one for the life of the process:
// RSA_free never frees a method, and a key's own data is in its reference.
RSA_METHOD* newDelegatingMethod(const char* name, RsaPrivateOperation encrypt, RsaPrivateOperation decrypt);

// An RSA key with public modulus and exponent (big-endian bytes), the given
// method and the reference attached, wrapped as a generic key; NULL on
// failure. method must outlive every key made with it.
PKeyPtr newDelegatedKey(const std::string& modulus, const std::string& exponent, const RSA_METHOD* method,
                        std::unique_ptr<KeyReference> reference);

// The check OpenSSL's own private encryption makes before it signs: input
// padded into a scratch area of the modulus size with the padding kind
// (PKCS#1 type 1, none, X9.31; any other is refused), and the padded value
// below the modulus. Failures are reported to OpenSSL's error queue. What
// goes to the card or the service is the unpadded input.
bool checkPrivateEncryptPadding(int inputLength, const unsigned char* input, RSA* rsa, int padding);

// The public half of the RSA key keyId: modulus and exponent (big-endian
// bytes) of the first public-key object with that CKA_ID in the session.
struct RsaPublicHalf {
    std::string modulus;
    std::string exponent;
};
std::optional<RsaPublicHalf> readPublicHalf(const SessionRef& session, const std::string& keyId);

// The card key of a card reference: public half from the card's public-key
// object of its key id, private operations on the card with its PIN. NULL
// when the reference is not a card's, the engine is not started, the card
// names no module, or the object or its attributes cannot be read.
PKeyPtr buildCardKey(std::unique_ptr<KeyReference> reference);

// The card's private operations in OpenSSL's form (input length, input,
// output of RSA_size(rsa) bytes, key, padding) -> output length or -1. Each
// opens its own session and logs in with the key's PIN; any login answer but
// CKR_OK fails, a login already in force included.
int rsaPrivEncCallback(int inputLength, const unsigned char* input, unsigned char* output, RSA* rsa, int padding);
int rsaPrivDecCallback(int inputLength, const unsigned char* input, unsigned char* output, RSA* rsa, int padding);

}  // namespace halvard::token
