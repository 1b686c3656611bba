#include "legacy_fixture.h"

#include <openssl/sha.h>

#include "pki_kit.h"

namespace legacytest {

LegacyTest::LegacyTest() : fault(faultModule("legacy")) {
    hsm.createToken(tokenB);
    slotA = hsm.slotIndexOf(token.label);
    slotB = hsm.slotIndexOf(tokenB.label);
    ENGINE_setAppender(dir.file("engine.log").c_str());
    ENGINE_setDebugMode(3);
}

LegacyTest::~LegacyTest() {
    P11_CloseSession();
    P11_CloseLib();
    ENGINE_setDebugMode(0);
    ENGINE_setAppender(nullptr);
}

halvard::PKeyPtr LegacyTest::poolKey(int poolIndex) { return testkit::pooledKey(poolIndex); }

void LegacyTest::importKey(const std::string& id, int poolIndex) const {
    halvard::PKeyPtr key = poolKey(poolIndex);
    unsigned char* der = nullptr;
    int length = i2d_PrivateKey(key.get(), &der);
    if (length <= 0) throw std::runtime_error("cannot encode a pool key");
    std::string bytes(reinterpret_cast<char*>(der), static_cast<size_t>(length));
    OPENSSL_free(der);
    hsm.importPrivateKey(token, id, "chiave " + id, bytes);
}

void LegacyTest::expectSessions(unsigned long sessions, unsigned long loggedIn) const {
    ostrova_fault_counters c = fault.counters();
    EXPECT_EQ(c.openSessions, sessions);
    EXPECT_EQ(c.loggedInSlots, loggedIn);
}

std::string LegacyTest::engineLog() const { return testkit::readFile(dir.file("engine.log")); }

std::string digestInfo(const std::string& data) {
    static const unsigned char prefix[] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                           0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    return std::string(reinterpret_cast<const char*>(prefix), sizeof prefix) +
           std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

bool verifies(EVP_PKEY* key, const std::string& input, const std::string& signature) {
    halvard::PKeyCtxPtr context(EVP_PKEY_CTX_new(key, nullptr));
    if (context == nullptr || EVP_PKEY_verify_init(context.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) != 1)
        return false;
    return EVP_PKEY_verify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                           signature.size(), reinterpret_cast<const unsigned char*>(input.data()),
                           input.size()) == 1;
}

}  // namespace legacytest
