// RSA key pairs put on the token through the older token layer's held
// session: made on the token (P11_GenerateKey, _v2, _v3) or imported from
// PEM texts (P11_LoadKey). Identifiers and labels follow the key kinds and
// the free-index rule (legacy_keys.h). Both halves are token objects: a
// public half left to PKCS#11's default (a session object) would vanish with
// the session, and with it every later use of the pair.
#pragma once

#include <optional>
#include <string>

namespace halvard::token::legacy {

// P11_GenerateKey: a 1024-bit pair of the kind under its first free index,
// every usage allowed. 0; 5 no session; 12 an unknown kind (the token is not
// touched), no index free, or the generation refused.
int generateKeyPair(int kind);
// P11_GenerateKey_v2: the same with the caller's modulus size; a kind-0
// pair can neither encrypt, wrap, decrypt nor unwrap. The identifier used,
// or none (no session, unknown kind, bits below 1: nothing called).
std::optional<std::string> generateSizedKeyPair(int kind, int bits);
// P11_GenerateKey_v3: a 1024-bit pair under the external CA's identifier and
// label, without looking for one already there. 0, 5, 12.
int generateExternalCaPair();

// P11_LoadKey: an unencrypted RSA private key (PEM "RSA PRIVATE KEY" or
// "PRIVATE KEY") and its public key (PEM "PUBLIC KEY") of 1024 bits with an
// exponent of at most three bytes, stored under the kind's first free
// identifier without labels. 0; 5 no session; 13 kind 0 (nothing read); 12
// for everything else: unknown kind, no index free, a text that does not
// read (an encrypted key included: no pass phrase is asked for), keys that
// are not one pair, a component wider than its field (no object made then),
// or a refused C_CreateObject. Both creations are attempted: a private key
// made by the first stays when the second is refused.
int importKeyPair(int kind, const char* privatePem, const char* publicPem);

}  // namespace halvard::token::legacy
