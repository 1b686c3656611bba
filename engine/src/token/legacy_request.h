// Public keys and certificate requests of the older token layer, on its held
// session: a key pair's public half as PEM, and a PKCS#10 request that the
// token signs. The request's key is the current family's delegated RSA key
// (card_key.h) whose private encryption goes to P11_SignData_v2 under the
// key's identifier; the key and its method copy live for one call.
#pragma once

#include <openssl/rsa.h>

#include <optional>
#include <string>

#include "common/ossl.h"

namespace halvard::token::legacy {

// A key whose private half stays on the token, with the method copy it
// uses; the key is declared last, so it goes before its method.
struct CardBackedKey {
    RsaMethodPtr method;  // named with the identifier
    PKeyPtr key;
};

// p11LoadPublicKey: the key of the public-key object with CKA_ID id (its
// modulus and exponent), signing on the token; none without a session, for
// a NULL id, or when the object or its attributes cannot be read.
std::optional<CardBackedKey> p11LoadPublicKey(const char* id);

// p11RsaPrivEnc, the key's private encryption in OpenSSL's form (input
// length, input, output of RSA_size(rsa) bytes, key, padding) -> signature
// length or -1. PKCS#1 type 1 only, since the token applies that padding to
// whatever it gets: no padding (3) and X9.31 (5) are refused with RSA reason
// 144, any other kind with reason 118 (unknown padding type).
int p11RsaPrivEnc(int inputLength, const unsigned char* input, unsigned char* output, RSA* rsa, int padding);

// P11_GetPubKey: the PEM SubjectPublicKeyInfo of the public-key object with
// CKA_ID id, or none.
std::optional<std::string> publicKeyPem(const char* id);

// The caller's entries of the request's subject; a NULL one is left out.
struct RequestSubject {
    const char* givenName;
    const char* surname;
    const char* organisation;
    const char* unit;
    const char* serialNumber;
    const char* title;
};

// P11_GetCSR: the PEM request of the key id, signed by the token with SHA-256
// (digestChoice 2) or SHA-1 (any other value); none on any failure. Subject
// C "IT", O, OU, CN "Richiesta Generata Da WQ", serialNumber, GN, SN,
// dnQualifier "XXXXXX", title, in this order; an entry OpenSSL refuses is
// left out. keyUsage (critical) nonRepudiation for an id beginning with 'D',
// else digitalSignature and keyEncipherment. The signature makes the key
// the layer's current key.
std::optional<std::string> certificateRequest(const char* id, int digestChoice, const RequestSubject& subject);

}  // namespace halvard::token::legacy
