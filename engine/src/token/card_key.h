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

// The session a card key works in: opened on its card and logged in with
// the PIN once, for the certificate, the key objects and every private-key
// operation of the key, so a signature costs no second look-up and no login
// of its own beyond what the key asks for. Held by the key's reference and
// by whoever built the key; logged out and closed with the last holder.
class CardKeySession {
public:
    explicit CardKeySession(const Card& card) : session_(*card.module, card.slot) {}

    TokenSession& session() { return session_; }
    // A private-key operation of the key found its own login refused (a key
    // that wants the PIN at every use): the caller reports a refused PIN.
    bool loginRefused() const { return loginRefused_; }
    void noteLoginRefused() { loginRefused_ = true; }

private:
    TokenSession session_;
    bool loginRefused_ = false;
};

// The session on the card, logged in as the user with the PIN; NULL when it
// cannot be opened or the login is refused (a login already in force, which
// is not ours to sign under, included).
std::shared_ptr<CardKeySession> openCardKeySession(const Card& card, const Secret& pin);

// The card key of the reference in its session: public half from the
// card's public-key object of its key id, the private-key object found
// there, private operations in that session. NULL when the reference has no
// session or an object or attribute cannot be read.
PKeyPtr cardKeyIn(CardKeyReference reference);

// The card key of a card reference in a session of its own (opened and
// logged in here). NULL when the engine is not started, the card names no
// module, the PIN is refused, or as cardKeyIn.
PKeyPtr buildCardKey(CardKeyReference reference);

// Whether an operation of this card key had the key's own login refused;
// false for every other key.
bool keyLoginRefused(EVP_PKEY* key);

// The card's private operations in OpenSSL's form (input length, input,
// output of RSA_size(rsa) bytes, key, padding) -> output length or -1, in
// the key's session with the PIN's context login where the key asks for it.
// The output length is the modulus size, known without a length query.
int rsaPrivEncCallback(int inputLength, const unsigned char* input, unsigned char* output, RSA* rsa, int padding);
int rsaPrivDecCallback(int inputLength, const unsigned char* input, unsigned char* output, RSA* rsa, int padding);

}  // namespace halvard::token
