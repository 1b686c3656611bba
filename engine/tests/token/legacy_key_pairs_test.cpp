// Key pairs of the older token layer: made on the token by the three
// generation functions and imported from PEM texts, read back by the tests'
// own Cryptoki session after the layer let go of the token.
#include <openssl/pem.h>

#include <cstdio>
#include <functional>

#include "legacy_fixture.h"
#include "token/legacy_token.h"
#include "token/token_objects.h"

namespace legacytest {
namespace {

namespace legacy = halvard::token::legacy;

using LegacyKeyPairsTest = LegacyTest;

// The answer of any of the four functions as text: an int, or an
// identifier (released here) or "NULL".
std::string answerOf(int result) { return std::to_string(result); }
std::string answerOf(char* id) {
    if (id == nullptr) return "NULL";
    std::string text(id);
    BASE_free(id);
    return text;
}

// Every object the held session sees.
size_t objectCount() {
    const auto session = legacy::heldSession();
    return session ? halvard::token::findObjects(*session, nullptr, 0, 1000).found.size() : 0;
}

TEST_F(LegacyKeyPairsTest, GeneratedPairsAreNamedAndOutliveTheSession) {
    for (const char* id : {"DS0", "DS1", "DS2", "DS3", "AUTH0", "AUTH1", "AUTH2"}) importKey(id, 0);
    ASSERT_EQ(init(), 0);
    SCOPED_TRACE("no session");
    EXPECT_EQ(P11_GenerateKey(0), 5);
    EXPECT_EQ(P11_GenerateKey_v2(0, 1024), nullptr);
    EXPECT_EQ(P11_GenerateKey_v3(), 5);
    EXPECT_EQ(P11_LoadKey(1, "x", "y"), 5);
    ASSERT_EQ(loginA(), 0);

    struct Row {
        const char* name;
        std::function<std::string()> call;
        std::string answer;
        std::string id;  // of the pairs made; empty: none
        const char* publicLabel;
        const char* privateLabel;
        bool encipher;
        size_t bits;
        size_t pairs;
    };
    const std::string external("\x01\x02\x03\x04\x05\x06\x07\x08\x09", 9);
    const std::vector<Row> rows = {
        {"DS4 after DS0 to DS3", [] { return answerOf(P11_GenerateKey(0)); }, "0", "DS4", "DSPublicKey#4",
         "DSPrivateKey#4", true, 1024, 1},
        {"CNS0 labelled CNS0", [] { return answerOf(P11_GenerateKey(2)); }, "0", "CNS0", "CNS0", "CNS0", true, 1024, 1},
        {"_v2 kind 0, 2048 bits", [] { return answerOf(P11_GenerateKey_v2(0, 2048)); }, "DS5", "DS5", "DSPublicKey#5",
         "DSPrivateKey#5", false, 2048, 1},
        {"_v2 kind 1 after AUTH0 to AUTH2", [] { return answerOf(P11_GenerateKey_v2(1, 1024)); }, "AUTH3", "AUTH3",
         "AUTHPublicKey#3", "AUTHPrivateKey#3", true, 1024, 1},
        {"_v2 kind 3", [] { return answerOf(P11_GenerateKey_v2(3, 1024)); }, "FP110", "FP110", "FP11PublicKey#0",
         "FP11PrivateKey#0", true, 1024, 1},
        {"_v3 twice", [] { return answerOf(P11_GenerateKey_v3()) + answerOf(P11_GenerateKey_v3()); }, "00", external,
         "External CA", "External CA", true, 1024, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.call(), row.answer);
    }

    SCOPED_TRACE("refused without touching the token");
    const unsigned long searches = fault.calls("C_FindObjectsInit");
    const size_t objects = objectCount();
    EXPECT_EQ(P11_GenerateKey(4), 12);
    EXPECT_EQ(P11_GenerateKey(-1), 12);
    EXPECT_EQ(P11_GenerateKey_v2(4, 1024), nullptr);
    EXPECT_EQ(P11_GenerateKey_v2(1, 0), nullptr);
    EXPECT_EQ(P11_GenerateKey_v2(1, -1024), nullptr);
    EXPECT_EQ(fault.calls("C_FindObjectsInit"), searches + 1);  // objectCount's own
    EXPECT_EQ(fault.calls("C_GenerateKeyPair"), 7u);

    SCOPED_TRACE("a generation the token refuses");
    fault.failWith("C_GenerateKeyPair", CKR_DEVICE_ERROR);
    EXPECT_EQ(P11_GenerateKey(1), 12);
    EXPECT_EQ(P11_GenerateKey_v2(1, 1024), nullptr);
    EXPECT_EQ(P11_GenerateKey_v3(), 12);
    fault.clearFault("C_GenerateKeyPair");
    EXPECT_EQ(objectCount(), objects);
    ASSERT_EQ(P11_CloseSession(), 0);
    ASSERT_EQ(P11_CloseLib(), 0);

    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto publicKeys = tokenObjects(token, CKO_PUBLIC_KEY, row.id);
        const auto privateKeys = tokenObjects(token, CKO_PRIVATE_KEY, row.id);
        ASSERT_EQ(publicKeys.size(), row.pairs);
        ASSERT_EQ(privateKeys.size(), row.pairs);
        for (const auto& key : publicKeys) {
            EXPECT_EQ(key.label, row.publicLabel);
            EXPECT_EQ(key.token, true);
            EXPECT_EQ(key.encrypt, row.encipher);
            EXPECT_EQ(key.wrap, row.encipher);
            EXPECT_EQ(key.verify, true);
            EXPECT_EQ(key.modulusBits, row.bits);
        }
        for (const auto& key : privateKeys) {
            EXPECT_EQ(key.label, row.privateLabel);
            EXPECT_EQ(key.token, true);
            EXPECT_EQ(key.decrypt, row.encipher);
            EXPECT_EQ(key.unwrap, row.encipher);
            EXPECT_EQ(key.sign, true);
        }
    }

    SCOPED_TRACE("all ten indices taken");
    for (const char* id : {"DS6", "DS7", "DS8", "DS9"}) importKey(id, 0);
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(loginA(), 0);
    const size_t full = objectCount();
    EXPECT_EQ(P11_GenerateKey(0), 12);
    EXPECT_EQ(P11_GenerateKey_v2(0, 1024), nullptr);
    EXPECT_EQ(objectCount(), full);
    EXPECT_EQ(fault.calls("C_GenerateKeyPair"), 0u);
    EXPECT_EQ(P11_CloseAll(), 0);
}

class LegacyImportTest : public LegacyTest {
protected:
    // Signs a DigestInfo with the token key id and checks it with key.
    bool tokenSigns(const char* id, EVP_PKEY* key) const {
        const std::string input = digestInfo("documento");
        std::string signature(128, '\0');
        unsigned long length = signature.size();
        if (P11_SignData_v2(reinterpret_cast<const unsigned char*>(input.data()), input.size(),
                            reinterpret_cast<unsigned char*>(signature.data()), &length, id) != 0)
            return false;
        signature.resize(length);
        return verifies(key, input, signature);
    }
};

TEST_F(LegacyImportTest, ImportedKeysSign) {
    const halvard::PKeyPtr first = newRsaKey(1024);
    const halvard::PKeyPtr second = newRsaKey(1024);
    const halvard::PKeyPtr smallExponent = newRsaKey(1024, 3);
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(loginA(), 0);
    struct Row {
        const char* name;
        int kind;
        EVP_PKEY* key;
        std::string privateText;
        const char* id;
    };
    const Row rows[] = {
        {"traditional text", 1, first.get(), traditionalPem(first.get()), "AUTH0"},
        {"PKCS#8 text", 3, second.get(), pkcs8Pem(second.get()), "FP110"},
        {"exponent 3, kind 2", 2, smallExponent.get(), traditionalPem(smallExponent.get()), "CNS0"},
        {"the next free index", 1, second.get(), pkcs8Pem(second.get()), "AUTH1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(P11_LoadKey(row.kind, row.privateText.c_str(), publicPem(row.key).c_str()), 0);
        EXPECT_TRUE(tokenSigns(row.id, row.key));
    }
    EXPECT_EQ(fault.calls("C_CreateObject"), 2 * std::size(rows));
    ASSERT_EQ(P11_CloseSession(), 0);
    ASSERT_EQ(P11_CloseLib(), 0);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (CK_OBJECT_CLASS objectClass : {CKO_PUBLIC_KEY, CKO_PRIVATE_KEY}) {
            const auto keys = tokenObjects(token, objectClass, row.id);
            ASSERT_EQ(keys.size(), 1u);
            EXPECT_EQ(keys[0].label, std::nullopt);
            EXPECT_EQ(keys[0].token, true);
            EXPECT_EQ(keys[0].modulusBits, 1024u);
        }
    }
    SCOPED_TRACE("a new session signs with the key too");
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(loginA(), 0);
    EXPECT_TRUE(tokenSigns("CNS0", smallExponent.get()));
    EXPECT_EQ(P11_CloseAll(), 0);
}

TEST_F(LegacyImportTest, RefusedImportsCreateNothing) {
    const halvard::PKeyPtr key = newRsaKey(1024);
    const halvard::PKeyPtr other = newRsaKey(1024);
    const halvard::PKeyPtr large = newRsaKey(2048);
    const std::string privateText = traditionalPem(key.get());
    const std::string publicText = publicPem(key.get());
    std::string encrypted;
    {
        halvard::BioPtr bio(BIO_new(BIO_s_mem()));
        ASSERT_EQ(PEM_write_bio_PKCS8PrivateKey(bio.get(), key.get(), EVP_aes_128_cbc(), nullptr, 0, nullptr,
                                                const_cast<char*>("segreto")),
                  1);
        char* data = nullptr;
        const long length = BIO_get_mem_data(bio.get(), &data);
        encrypted.assign(data, static_cast<size_t>(length));
    }
    // A prompt for the pass phrase would read from here.
    ASSERT_NE(freopen("/dev/null", "r", stdin), nullptr);

    ASSERT_EQ(init(), 0);
    ASSERT_EQ(loginA(), 0);
    struct Row {
        const char* name;
        int kind;
        const char* privateText;
        const char* publicText;
        int expected;
    };
    const std::string largePrivate = traditionalPem(large.get());
    const std::string largePublic = publicPem(large.get());
    const std::string otherPublic = publicPem(other.get());
    const Row rows[] = {
        {"2048-bit key", 1, largePrivate.c_str(), largePublic.c_str(), 12},
        {"encrypted key", 1, encrypted.c_str(), publicText.c_str(), 12},
        {"mismatched pair", 1, privateText.c_str(), otherPublic.c_str(), 12},
        {"public text as private key", 1, publicText.c_str(), publicText.c_str(), 12},
        {"private text as public key", 1, privateText.c_str(), privateText.c_str(), 12},
        {"garbage", 1, "-----BEGIN RSA PRIVATE KEY-----\nAAAA\n-----END RSA PRIVATE KEY-----\n", publicText.c_str(),
         12},
        {"NULL private text", 1, nullptr, publicText.c_str(), 12},
        {"NULL public text", 1, privateText.c_str(), nullptr, 12},
        {"kind 0", 0, privateText.c_str(), publicText.c_str(), 13},
        {"kind 4", 4, privateText.c_str(), publicText.c_str(), 12},
    };
    const size_t objects = objectCount();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const unsigned long searches = fault.calls("C_FindObjectsInit");
        EXPECT_EQ(P11_LoadKey(row.kind, row.privateText, row.publicText), row.expected);
        EXPECT_EQ(objectCount(), objects);
        if (row.kind == 0 || row.kind == 4) {
            EXPECT_EQ(fault.calls("C_FindObjectsInit"), searches + 1);
        }
    }
    EXPECT_EQ(fault.calls("C_CreateObject"), 0u);

    SCOPED_TRACE("the token refuses the public half");
    fault.failWith("C_CreateObject", CKR_DEVICE_ERROR, 1);
    EXPECT_EQ(P11_LoadKey(1, privateText.c_str(), publicText.c_str()), 12);
    fault.clearFault("C_CreateObject");
    EXPECT_EQ(P11_PKeyExists("AUTH0"), 1);
    EXPECT_EQ(objectCount(), objects + 1);
    EXPECT_EQ(P11_CloseAll(), 0);
}

}  // namespace
}  // namespace legacytest
