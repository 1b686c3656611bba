// The older token layer's objects and keys: identifiers of the key kinds,
// the free-index rule, the existence tests, private key lookup and raw
// signing with both functions, on keys the kit imports onto token A.
#include <functional>

#include "legacy_fixture.h"
#include "pki_kit.h"
#include "token/legacy_keys.h"

namespace legacytest {
namespace {

namespace legacy = halvard::token::legacy;

using LegacyKeysTest = LegacyTest;

TEST_F(LegacyKeysTest, KindsNameTheirKeys) {
    struct Case {
        int kind;
        int index;
        const char* identifier;
        const char* publicLabel;
        const char* privateLabel;
    };
    const Case cases[] = {
        {0, 4, "DS4", "DSPublicKey#4", "DSPrivateKey#4"},
        {1, 3, "AUTH3", "AUTHPublicKey#3", "AUTHPrivateKey#3"},
        {2, 0, "CNS0", "CNS0", "CNS0"},
        {3, 9, "FP119", "FP11PublicKey#9", "FP11PrivateKey#9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier);
        const auto names = legacy::keyNamesOf(c.kind, c.index);
        ASSERT_TRUE(names);
        EXPECT_EQ(names->identifier, c.identifier);
        EXPECT_EQ(names->publicLabel, c.publicLabel);
        EXPECT_EQ(names->privateLabel, c.privateLabel);
    }
    for (auto [kind, index] : {std::pair{4, 0}, {-1, 0}, {0, 10}, {0, -1}}) {
        SCOPED_TRACE(std::to_string(kind) + "/" + std::to_string(index));
        EXPECT_FALSE(legacy::keyNamesOf(kind, index));
    }
    EXPECT_EQ(legacy::kExternalCaId, std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09", 9));
    EXPECT_STREQ(legacy::kExternalCaLabel, "External CA");
}

TEST_F(LegacyKeysTest, FreeIndexAndExistence) {
    for (int i = 0; i < 4; ++i) importKey("DS" + std::to_string(i), 0);
    importKey("AUTH1", 0);
    hsm.importCertificate(token, "DS0", "certificato", testkit::makeRoot("Radice").certDer());

    ASSERT_EQ(init(), 0);
    EXPECT_EQ(P11_PKeyExists("DS0"), 0);  // no session yet
    EXPECT_EQ(P11_ObjectExists(nullptr, 0), 0);
    ASSERT_EQ(loginA(), 0);
    EXPECT_EQ(legacy::freeKeyIndex(0), 4);
    EXPECT_EQ(legacy::freeKeyIndex(1), 0);  // AUTH1 does not take AUTH0
    EXPECT_EQ(legacy::freeKeyIndex(2), 0);
    EXPECT_EQ(legacy::freeKeyIndex(3), 0);
    EXPECT_FALSE(legacy::freeKeyIndex(4));

    struct Case {
        const char* name;
        std::function<int()> call;
        int expected;
    };
    CK_OBJECT_CLASS privateKey = CKO_PRIVATE_KEY;
    CK_OBJECT_CLASS secretKey = CKO_SECRET_KEY;
    CK_ATTRIBUTE anyPrivate[] = {{CKA_CLASS, &privateKey, sizeof privateKey}};
    CK_ATTRIBUTE anySecret[] = {{CKA_CLASS, &secretKey, sizeof secretKey}};
    const unsigned long before = fault.calls("C_FindObjectsInit");
    const Case cases[] = {
        {"private key DS0", [] { return P11_PKeyExists("DS0"); }, 1},
        {"private key DS4", [] { return P11_PKeyExists("DS4"); }, 0},
        {"identifier prefix", [] { return P11_PKeyExists("DS"); }, 0},
        {"NULL identifier", [] { return P11_PKeyExists(nullptr); }, 0},
        {"certificate DS0", [] { return P11_CertificateExists("DS0"); }, 1},
        {"certificate DS1", [] { return P11_CertificateExists("DS1"); }, 0},
        {"certificate NULL", [] { return P11_CertificateExists(nullptr); }, 0},
        {"no data object", [] { return P11_DataExists(); }, 0},
        {"five private keys match", [&] { return P11_ObjectExists(anyPrivate, 1); }, 1},
        {"no secret key", [&] { return P11_ObjectExists(anySecret, 1); }, 0},
        {"any object", [] { return P11_ObjectExists(nullptr, 0); }, 1},
        {"NULL template with a count", [] { return P11_ObjectExists(nullptr, 2); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), c.expected);
    }
    // The NULL cases never reached the module.
    EXPECT_EQ(fault.calls("C_FindObjectsInit") - before, std::size(cases) - 3);
    EXPECT_EQ(P11_CloseAll(), 0);
    EXPECT_EQ(P11_CloseLib(), 0);

    for (int i = 4; i < 10; ++i) importKey("DS" + std::to_string(i), 0);
    testkit::TempDir scratch;
    testkit::writeFile(scratch.file("dati"), "contenuto");
    hsm.pkcs11Tool(token, {"--write-object", scratch.file("dati"), "--type", "data", "--label", "PDATA"});
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(loginA(), 0);
    EXPECT_FALSE(legacy::freeKeyIndex(0));
    EXPECT_EQ(legacy::freeKeyIndex(2), 0);
    EXPECT_EQ(P11_DataExists(), 1);
    EXPECT_EQ(P11_CloseAll(), 0);
}

class LegacySignTest : public LegacyTest {
protected:
    LegacySignTest() {
        importKey("DS0", 0);
        importKey("DS1", 1);
    }
    const unsigned char* input() const { return reinterpret_cast<const unsigned char*>(input_.data()); }
    unsigned long inputLength() const { return input_.size(); }
    bool signedBy(int poolIndex, const std::string& signature) const {
        return verifies(poolKey(poolIndex).get(), input_, signature);
    }

    const std::string input_ = digestInfo("documento");
};

// The two functions as one: P11_SignData after a lookup, or P11_SignData_v2.
struct Signer {
    const char* name;
    int (*sign)(const unsigned char*, unsigned long, unsigned char*, unsigned long*, const char* id);
};

int signAfterLookup(const unsigned char* data, unsigned long length, unsigned char* out, unsigned long* outLength,
                    const char* id) {
    unsigned long key = CK_INVALID_HANDLE;
    if (P11_getPrivateKeyHandleByID(id, &key) != 0) return -100;
    return P11_SignData(data, length, out, outLength);
}

const Signer kSigners[] = {{"P11_SignData", signAfterLookup}, {"P11_SignData_v2", P11_SignData_v2}};

TEST_F(LegacySignTest, SignaturesAfterALengthQueryVerify) {
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(loginA(), 0);
    for (const auto& signer : kSigners) {
        SCOPED_TRACE(signer.name);
        unsigned long length = 0;
        ASSERT_EQ(signer.sign(input(), inputLength(), nullptr, &length, "DS0"), 0);
        EXPECT_EQ(length, 256u);
        std::string signature(length, '\0');
        ASSERT_EQ(
            signer.sign(input(), inputLength(), reinterpret_cast<unsigned char*>(signature.data()), &length, "DS0"), 0);
        signature.resize(length);
        EXPECT_TRUE(signedBy(0, signature));

        SCOPED_TRACE("length query for DS0, then a signature with DS1");
        ASSERT_EQ(signer.sign(input(), inputLength(), nullptr, &length, "DS0"), 0);
        signature.assign(256, '\0');
        length = signature.size();
        ASSERT_EQ(
            signer.sign(input(), inputLength(), reinterpret_cast<unsigned char*>(signature.data()), &length, "DS1"), 0);
        EXPECT_TRUE(signedBy(1, signature));
        EXPECT_FALSE(signedBy(0, signature));

        SCOPED_TRACE("a buffer too small");
        unsigned char small[16];
        length = sizeof small;
        EXPECT_EQ(signer.sign(input(), inputLength(), small, &length, "DS0"), 11);
        EXPECT_EQ(length, 256u);
        signature.assign(256, '\0');
        ASSERT_EQ(
            signer.sign(input(), inputLength(), reinterpret_cast<unsigned char*>(signature.data()), &length, "DS1"), 0);
        EXPECT_TRUE(signedBy(1, signature));
    }
    const std::string log = engineLog();
    EXPECT_NE(log.find("Message type DEBUG: Ritorno SignInit 0\n"), std::string::npos);
    EXPECT_NE(log.find("Message type DEBUG: Ritorno C_Sign 0\n"), std::string::npos);
    EXPECT_NE(log.find("Message type DEBUG: Ritorno C_Sign 336\n"), std::string::npos);  // CKR_BUFFER_TOO_SMALL
    // Every length query and short buffer cost the card one more signature.
    EXPECT_EQ(fault.calls("C_SignInit"), 12u);
    EXPECT_EQ(fault.calls("C_Sign"), 18u);
    EXPECT_EQ(P11_CloseAll(), 0);
}

TEST_F(LegacySignTest, CurrentKeyAndRefusals) {
    ASSERT_EQ(init(), 0);
    std::string signature(256, '\0');
    auto* out = reinterpret_cast<unsigned char*>(signature.data());
    unsigned long length = signature.size();
    unsigned long key = CK_INVALID_HANDLE;
    EXPECT_EQ(P11_SignData(input(), inputLength(), out, &length), 5);
    EXPECT_EQ(P11_SignData_v2(input(), inputLength(), out, &length, "DS0"), 5);
    EXPECT_EQ(P11_getPrivateKeyHandleByID("DS0", &key), 5);
    ASSERT_EQ(loginA(), 0);
    EXPECT_EQ(P11_SignData(input(), inputLength(), out, &length), -1);
    EXPECT_EQ(P11_SignData_v2(input(), inputLength(), out, &length, "DS9"), -1);
    EXPECT_EQ(P11_SignData_v2(input(), inputLength(), out, &length, nullptr), -1);
    EXPECT_EQ(P11_getPrivateKeyHandleByID("DS9", &key), 8);
    EXPECT_EQ(P11_getPrivateKeyHandleByID(nullptr, &key), 8);
    EXPECT_EQ(key, CK_INVALID_HANDLE);
    const unsigned long signs = fault.calls("C_SignInit");
    EXPECT_EQ(P11_SignData_v2(input(), inputLength(), out, nullptr, "DS0"), 11);
    EXPECT_EQ(P11_SignData_v2(nullptr, 5, out, &length, "DS0"), 11);
    EXPECT_EQ(fault.calls("C_SignInit"), signs);

    SCOPED_TRACE("the current key outlives its session");
    ASSERT_EQ(P11_getPrivateKeyHandleByID("DS1", &key), 0);
    EXPECT_NE(key, CK_INVALID_HANDLE);
    length = signature.size();
    ASSERT_EQ(P11_SignData(input(), inputLength(), out, &length), 0);
    EXPECT_TRUE(signedBy(1, signature));
    ASSERT_EQ(P11_CloseSession(), 0);
    ASSERT_EQ(loginA(), 0);
    // Still current (no -1); SoftHSM2 forgets object handles with the
    // slot's last session, so its C_SignInit refuses the old one.
    EXPECT_EQ(P11_SignData(input(), inputLength(), out, &length), 10);

    SCOPED_TRACE("and goes with the module");
    for (const char* end : {"P11_CloseLib", "P11_init again"}) {
        SCOPED_TRACE(end);
        ASSERT_EQ(P11_getPrivateKeyHandleByID("DS1", &key), 0);
        ASSERT_EQ(P11_CloseAll(), 0);
        if (std::string(end) == "P11_CloseLib") {
            ASSERT_EQ(P11_CloseLib(), 0);
        }
        ASSERT_EQ(init(), 0);
        ASSERT_EQ(loginA(), 0);
        EXPECT_EQ(P11_SignData(input(), inputLength(), out, &length), -1);
    }
    EXPECT_EQ(P11_CloseAll(), 0);

    const std::string log = engineLog();
    for (const char* line : {"Message type DEBUG: ritorno inizio ricerca chiave privata 0\n",
                             "Message type DEBUG: ritorno ricerca chiave privata 0\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    EXPECT_NE(log.find("Message type DEBUG: idchiave " + std::to_string(key) + "\n"), std::string::npos);
}

}  // namespace
}  // namespace legacytest
