// The card key: RSA decryption and signature on the card at the key's real
// size, OpenSSL's padding check in front of the card, the key reference kept
// out of every text, the certificate lookup and Tolm_SaveCertToFile.
#ifndef OPENSSL_SUPPRESS_DEPRECATED
#define OPENSSL_SUPPRESS_DEPRECATED  // the key's RSA object, to reach its method
#endif
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstring>

#include "signing_fixture.h"
#include "token/card_key.h"
#include "token/card_key_ref.h"
#include "token/signer_key.h"
#include "write_limit.h"

namespace signingtest {
namespace {

using halvard::PKeyPtr;

// The card key source of the texts as the signing exports read them; NULL
// texts stay missing.
halvard::token::KeySource cardSource(const char* slotId, const char* tokenIndex, const char* keyId, const char* pin) {
    // Both address texts go to cardAddressOf as given, null included. The lookup cases with a
    // null, negative or oversized token index rely on the address built from them finding nothing.
    halvard::token::CardSource card;
    card.address = halvard::token::cardAddressOf(slotId, tokenIndex);
    if (keyId != nullptr) card.keyId = keyId;
    if (pin != nullptr) card.pin = halvard::Secret(pin);
    return card;
}

// Adds one helper to SigningTest that turns a CardKey into a usable private key through the same
// lookup and build steps the signing path uses.
class CardKeyTest : public SigningTest {
protected:
    // Works in two steps. First it looks up the certificate without a PIN, which also reports the
    // key id that matched. Then it builds the token key with that id and the PIN. The token index
    // is always "0". It returns an empty pointer when no certificate is found, and, as the
    // decryption test shows, when the PIN is wrong.
    halvard::PKeyPtr cardKey(const CardKey& key, const std::string& pin) const {
        std::string keyId;
        auto cert =
            halvard::token::getSignerCertificate(cardSource(key.slot.c_str(), "0", key.keyId.c_str(), nullptr), &keyId);
        if (cert == nullptr) return {};
        return halvard::token::buildTokenKey(cardSource(key.slot.c_str(), "0", keyId.c_str(), pin.c_str()), keyId,
                                             cert.get(), 1);
    }
};

// Encrypts to the public key in the identity's certificate with PKCS#1 v1.5 padding. The first
// EVP_PKEY_encrypt call, with a null output, only reports the needed length. The second fills the
// buffer, and the string is then cut to the length actually written.
std::string encryptFor(const Credential& identity, const std::string& plain) {
    halvard::PKeyCtxPtr context(EVP_PKEY_CTX_new(X509_get0_pubkey(identity.cert()), nullptr));
    EVP_PKEY_encrypt_init(context.get());
    EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING);
    size_t length = 0;
    auto in = reinterpret_cast<const unsigned char*>(plain.data());
    EVP_PKEY_encrypt(context.get(), nullptr, &length, in, plain.size());
    std::string out(length, '\0');
    EVP_PKEY_encrypt(context.get(), reinterpret_cast<unsigned char*>(out.data()), &length, in, plain.size());
    out.resize(length);
    return out;
}

// The decrypted text, or "failed".
std::string decryptWith(EVP_PKEY* key, const std::string& cipher) {
    // Uses the same two-call pattern for decryption. Any step that does not return 1 gives the
    // plain text "failed", which reads clearly in an EXPECT_EQ message.
    halvard::PKeyCtxPtr context(EVP_PKEY_CTX_new(key, nullptr));
    if (EVP_PKEY_decrypt_init(context.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) != 1)
        return "failed";
    auto in = reinterpret_cast<const unsigned char*>(cipher.data());
    size_t length = 0;
    if (EVP_PKEY_decrypt(context.get(), nullptr, &length, in, cipher.size()) != 1) return "failed";
    std::string out(length, '\0');
    if (EVP_PKEY_decrypt(context.get(), reinterpret_cast<unsigned char*>(out.data()), &length, in, cipher.size()) != 1)
        return "failed";
    out.resize(length);
    return out;
}

// For both the 2048-bit and 4096-bit keys, the ciphertext must be exactly the modulus size in
// bytes (256 and 512), and the card must decrypt it back to the secret.
TEST_F(CardKeyTest, DecryptsOnTheCardAtTheKeysRealSize) {
    start();
    // 32 characters, well inside the 245 bytes that PKCS#1 v1.5 padding allows under a 2048-bit
    // key (256 - 11).
    const std::string secret = "chiave di sessione: 32 byte AES!";
    for (const CardKey* key : {&world.rsa2048, &world.rsa4096}) {
        SCOPED_TRACE(key->keyId);
        const std::string cipher = encryptFor(key->identity, secret);
        EXPECT_EQ(cipher.size(), static_cast<size_t>(EVP_PKEY_get_size(X509_get0_pubkey(key->identity.cert()))));
        halvard::PKeyPtr right = cardKey(*key, world.card.pin);
        ASSERT_NE(right, nullptr);
        EXPECT_EQ(decryptWith(right.get(), cipher), secret);
        // The key works in a session logged in with its PIN: a wrong one
        // builds no key.
        EXPECT_EQ(cardKey(*key, "00000000"), nullptr);
    }
}

// Calls the RSA private-encrypt callback directly. Three bad inputs must be refused with OpenSSL's
// own reason codes, and a well-formed DigestInfo must come back as a full-size signature.
TEST_F(CardKeyTest, PaddingIsCheckedBeforeTheCardAndTheCardGetsTheDigestInfo) {
    start();
    halvard::PKeyPtr key = cardKey(world.rsa4096, world.card.pin);
    ASSERT_NE(key, nullptr);
    // EVP_PKEY_get0_RSA returns a const pointer, while the callback is called with a plain RSA*.
    RSA* rsa = const_cast<RSA*>(EVP_PKEY_get0_RSA(key.get()));
    const int size = RSA_size(rsa);
    ASSERT_EQ(size, 512);
    // A SHA-256 DigestInfo as OpenSSL hands it over.
    const std::string digestInfo =
        testkit::der::fromHex("3031300d060960864801650304020105000420") + std::string(32, '\x5a');
    const auto* in = reinterpret_cast<const unsigned char*>(digestInfo.data());
    std::vector<unsigned char> out(static_cast<size_t>(size));

    struct Case {
        const char* name;
        std::string input;
        int padding;
        int reason;
    };
    // OAEP padding is refused for signing. 512 bytes of 0xff read as a number exceed any 512-byte
    // modulus. 502 bytes overflow type-1 padding, which needs 11 bytes of overhead and so leaves
    // at most 501 bytes for a 512-byte key.
    const Case cases[] = {
        {"unknown padding", digestInfo, RSA_PKCS1_OAEP_PADDING, RSA_R_UNKNOWN_PADDING_TYPE},
        {"unpadded value above the modulus", std::string(static_cast<size_t>(size), '\xff'), RSA_NO_PADDING,
         RSA_R_DATA_TOO_LARGE_FOR_MODULUS},
        {"input longer than type-1 padding allows", std::string(static_cast<size_t>(size - 10), 'a'), RSA_PKCS1_PADDING,
         RSA_R_DATA_TOO_LARGE_FOR_KEY_SIZE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The error queue is cleared before each call so ERR_peek_last_error sees only the reason
        // that this call pushed.
        ERR_clear_error();
        EXPECT_EQ(halvard::token::rsaPrivEncCallback(static_cast<int>(c.input.size()),
                                                     reinterpret_cast<const unsigned char*>(c.input.data()), out.data(),
                                                     rsa, c.padding),
                  -1);
        EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), c.reason);
    }

    ERR_clear_error();
    const int length =
        halvard::token::rsaPrivEncCallback(static_cast<int>(digestInfo.size()), in, out.data(), rsa, RSA_PKCS1_PADDING);
    // A full signature is the modulus size, 512 bytes for this key.
    ASSERT_EQ(length, size);
    // Undone with the certificate's public key, the signature gives back the
    // DigestInfo: the card padded it itself (PKCS#1 type 1).
    halvard::PKeyCtxPtr context(EVP_PKEY_CTX_new(X509_get0_pubkey(world.rsa4096.identity.cert()), nullptr));
    ASSERT_EQ(EVP_PKEY_verify_recover_init(context.get()), 1);
    ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING), 1);
    std::vector<unsigned char> recovered(static_cast<size_t>(size));
    size_t recoveredLength = recovered.size();
    ASSERT_EQ(EVP_PKEY_verify_recover(context.get(), recovered.data(), &recoveredLength, out.data(),
                                      static_cast<size_t>(length)),
              1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(recovered.data()), recoveredLength), digestInfo);
}

// The RSA method's name must show neither the PIN nor the key id, while keyReferenceOf still
// recovers both, with the slot and module index, from the RSA object itself.
TEST_F(CardKeyTest, ReferenceTravelsWithTheKeyAndNeverInItsName) {
    start();
    halvard::PKeyPtr key = cardKey(world.slashKey, world.slashCard.pin);
    ASSERT_NE(key, nullptr);
    const RSA* rsa = EVP_PKEY_get0_RSA(key.get());
    const char* name = RSA_meth_get0_name(RSA_get_method(rsa));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(strstr(name, world.slashCard.pin.c_str()), nullptr) << name;
    EXPECT_EQ(strstr(name, "a/b"), nullptr) << name;
    const halvard::token::KeyReference* reference = halvard::token::keyReferenceOf(rsa);
    ASSERT_NE(reference, nullptr);
    const auto* card = std::get_if<halvard::token::CardKeyReference>(&reference->key);
    ASSERT_NE(card, nullptr);
    // The PIN and the key id both contain '/', and they come back whole from the reference.
    EXPECT_STREQ(card->pin.c_str(), "12/34/56");
    EXPECT_EQ(card->keyId, "a/b");
    EXPECT_EQ(halvard::token::slotIdText(card->address.slot), world.slashKey.slot);
    EXPECT_EQ(card->address.module, 0);
}

// Token index texts that are past the table, negative, too large for any integer (20 digits) or
// null, and key ids that are unknown or missing, must all give no certificate.
TEST_F(CardKeyTest, CertificateLookupStaysInsideTheModuleTable) {
    struct Case {
        const char* name;
        const char* tokenIndex;
        const char* keyId;
        bool found;
    };
    const Case cases[] = {
        {"the card's key", "0", "01", true},
        {"4096-bit key", "0", "02", true},
        {"key id holding '/'", "0", "a/b", true},
        {"unknown key id", "0", "99", false},
        {"token index past the table", "1", "01", false},
        {"negative token index", "-1", "01", false},
        {"huge token index", "99999999999999999999", "01", false},
        {"no token index", nullptr, "01", false},
        {"no key id", "0", nullptr, false},
    };
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The "a/b" key lives on slashCard in another slot, so that case looks there. Every other
        // case uses the slot of the 2048-bit key.
        const std::string& slot =
            c.keyId != nullptr && std::string(c.keyId) == "a/b" ? world.slashKey.slot : world.rsa2048.slot;
        std::string keyId;
        auto cert =
            halvard::token::getSignerCertificate(cardSource(slot.c_str(), c.tokenIndex, c.keyId, nullptr), &keyId);
        EXPECT_EQ(cert != nullptr, c.found);
        if (c.found) {
            // On success, the key id reported back must be the one that was asked for.
            EXPECT_EQ(keyId, c.keyId);
        }
    }
    // After stop(), the same lookup that succeeded in the loop must return null.
    stop();
    std::string keyId;
    EXPECT_EQ(halvard::token::getSignerCertificate(cardSource(world.rsa2048.slot.c_str(), "0", "01", nullptr), &keyId),
              nullptr);
}

// In every case the output either holds the certificate's DER bytes exactly or does not exist, so
// a failed save leaves no partial file.
TEST_F(CardKeyTest, SaveCertToFile) {
    struct Case {
        const char* name;
        bool startEngine;
        const char* tokenIndex;
        const char* keyId;
        rlim_t writeLimit;  // 0: none
        int expected;
    };
    const Case cases[] = {
        {"the card's certificate", true, "0", "01", 0, TOLM_OK},
        {"4096-bit key's certificate", true, "0", "02", 0, TOLM_OK},
        {"not started", false, "0", "01", 0, TOLM_FAIL},
        {"token index past the table", true, "5", "01", 0, TOLM_FAIL},
        {"negative token index", true, "-3", "01", 0, TOLM_FAIL},
        {"unknown key id", true, "0", "77", 0, TOLM_FAIL},
        {"short write", true, "0", "01", 100, TOLM_FAIL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // startIf(false) runs the case without the engine started, which the "not started" case
        // needs.
        startIf(c.startEngine);
        const std::string output = dir.file("firma.cer");
        int result;
        {
            // The limit lives in this inner block, so it holds only for the Tolm_SaveCertToFile
            // call and is lifted before the file is read back. 100 bytes is too few for the
            // certificate, so the write falls short.
            std::optional<WriteLimit> limit;
            if (c.writeLimit != 0) limit.emplace(c.writeLimit);
            // The PIN is not needed on the card path.
            result = Tolm_SaveCertToFile(world.rsa2048.slot.c_str(), c.tokenIndex, c.keyId, nullptr, output.c_str(),
                                         nullptr);
        }
        EXPECT_EQ(result, c.expected);
        if (c.expected == TOLM_OK) {
            // Only key id "02" means the 4096-bit key; every other passing case uses the 2048-bit
            // one.
            const CardKey& key = std::string(c.keyId) == "02" ? world.rsa4096 : world.rsa2048;
            EXPECT_EQ(testkit::readFile(output), key.identity.certDer());
        } else {
            EXPECT_FALSE(testkit::fileExists(output));
        }
        // Removing the output lets the next case's fileExists check start from nothing.
        remove(output.c_str());
    }
}

}  // namespace
}  // namespace signingtest
