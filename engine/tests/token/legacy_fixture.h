// Older token layer tests: two SoftHSM2 tokens reached through a test module
// copy of their own (the engine's modules, when a test starts the engine,
// are other copies), a key pool for the tokens, and the ENGINE_ log in a
// file. Every test ends with no module of the layer held.
#pragma once

#include <openssl/evp.h>

#include <p11-kit/pkcs11.h>

#include <optional>
#include <string>
#include <vector>

#include "common/ossl.h"
#include "halvard.h"
#include "token_fixture.h"

namespace legacytest {

class LegacyTest : public tokentest::TokenTest {
protected:
    LegacyTest();
    ~LegacyTest() override;

    // P11_init of the test module copy.
    int init() const { return P11_init(fault.path().c_str()); }
    int loginA() const { return P11_login(token.pin.c_str(), slotA); }

    // Imports the private key of pool entry poolIndex onto token A under id
    // (before P11_init: the layer's module reads the store when it starts).
    void importKey(const std::string& id, int poolIndex) const;
    // The pool key behind a pool index.
    static halvard::PKeyPtr poolKey(int poolIndex);

    // The test module holds this many sessions and logged-in slots.
    void expectSessions(unsigned long sessions, unsigned long loggedIn) const;
    std::string engineLog() const;

    testkit::pkcs11::FaultModule fault;
    testkit::pkcs11::Token tokenB{"Secondo", "11112222", "33334444"};
    int slotA = -1;
    int slotB = -1;
};

// An object as the tests' own Cryptoki session sees it (absent attributes
// read as none).
struct ObjectView {
    std::optional<std::string> label;
    std::optional<bool> token, encrypt, wrap, verify, decrypt, unwrap, sign;
    size_t modulusBits = 0;
};

// The objects of a class and CKA_ID on a token, read by a fresh SoftHSM2
// instance logged in as user: only token objects that outlived the layer's
// sessions show. Call it with no module of the layer held.
std::vector<ObjectView> tokenObjects(const testkit::pkcs11::Token& token, CK_OBJECT_CLASS objectClass,
                                     const std::string& id);

// PEM texts of a key: "RSA PRIVATE KEY", "PRIVATE KEY", "PUBLIC KEY".
std::string traditionalPem(EVP_PKEY* key);
std::string pkcs8Pem(EVP_PKEY* key);
std::string publicPem(EVP_PKEY* key);
// A fresh RSA key of bits bits and public exponent.
halvard::PKeyPtr newRsaKey(int bits, unsigned long exponent = 65537);

// A SHA-256 DigestInfo of some bytes, as callers of raw signing pass it.
std::string digestInfo(const std::string& data);
// Whether signature is key's PKCS#1 v1.5 type 1 signature of input.
bool verifies(EVP_PKEY* key, const std::string& input, const std::string& signature);

}  // namespace legacytest
