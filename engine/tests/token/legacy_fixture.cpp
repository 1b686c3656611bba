/*
 * Shared fixture and helpers for the tests of the older token layer on SoftHSM2. The constructor
 * adds a second token, looks up the slot indexes of both by label, and sends the engine log to
 * engine.log in the temp dir. The destructor closes the layer's session and library before
 * resetting logging. Helpers import pool keys into token A, compare the fault module's session
 * counters, and read objects back through a separate SoftHSM instance logged in as user. The rest
 * makes PEM encodings, RSA keys, a prefixed SHA-256 input, and PKCS#1 v1.5 verifications of
 * signatures.
 */
#include "legacy_fixture.h"

#include <dlfcn.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <stdexcept>

#include "pki_kit.h"

namespace legacytest {

LegacyTest::LegacyTest() : fault(faultModule("legacy")) {
    hsm.createToken(tokenB);
    // Slot indexes come from the labels, so the tests address tokens A and B by the indexes the
    // readers take.
    slotA = hsm.slotIndexOf(token.label);
    slotB = hsm.slotIndexOf(tokenB.label);
    // engineLog reads this file back.
    ENGINE_setAppender(dir.file("engine.log").c_str());
    ENGINE_setDebugMode(3);
}

LegacyTest::~LegacyTest() {
    // Resets the layer in the reverse order of the constructor, so the next test starts with no
    // session, no library and default logging.
    P11_CloseSession();
    P11_CloseLib();
    ENGINE_setDebugMode(0);
    ENGINE_setAppender(nullptr);
}

halvard::PKeyPtr LegacyTest::poolKey(int poolIndex) { return testkit::pooledKey(poolIndex); }

// DER-encodes the pool key and imports it into token A under id, labelled "chiave " + id. Throws
// if the encoding fails.
void LegacyTest::importKey(const std::string& id, int poolIndex) const {
    halvard::PKeyPtr key = poolKey(poolIndex);
    unsigned char* der = nullptr;
    int length = i2d_PrivateKey(key.get(), &der);
    if (length <= 0) throw std::runtime_error("cannot encode a pool key");
    std::string bytes(reinterpret_cast<char*>(der), static_cast<size_t>(length));
    OPENSSL_free(der);
    hsm.importPrivateKey(token, id, "chiave " + id, bytes);
}

// Compares against the fault module's counters: open sessions and logged-in slots.
void LegacyTest::expectSessions(unsigned long sessions, unsigned long loggedIn) const {
    ostrova_fault_counters c = fault.counters();
    EXPECT_EQ(c.openSessions, sessions);
    EXPECT_EQ(c.loggedInSlots, loggedIn);
}

std::string LegacyTest::engineLog() const { return testkit::readFile(dir.file("engine.log")); }

namespace {

// A two-call read. Gives nullopt on any failure or on CK_UNAVAILABLE_INFORMATION, and trims the
// value to the length reported by the second call.
std::optional<std::string> attribute(CK_FUNCTION_LIST* f, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                                     CK_ATTRIBUTE_TYPE type) {
    CK_ATTRIBUTE query = {type, nullptr, 0};
    if (f->C_GetAttributeValue(session, object, &query, 1) != CKR_OK || query.ulValueLen == CK_UNAVAILABLE_INFORMATION)
        return std::nullopt;
    std::string value(query.ulValueLen, '\0');
    query.pValue = value.data();
    if (f->C_GetAttributeValue(session, object, &query, 1) != CKR_OK) return std::nullopt;
    value.resize(query.ulValueLen);
    return value;
}

std::optional<bool> flag(CK_FUNCTION_LIST* f, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                         CK_ATTRIBUTE_TYPE type) {
    const std::optional<std::string> value = attribute(f, session, object, type);
    // A boolean attribute is one byte. Any other size gives nullopt.
    if (!value || value->size() != 1) return std::nullopt;
    return (*value)[0] != 0;
}

std::string pemOf(EVP_PKEY* key, int (*write)(BIO*, EVP_PKEY*)) {
    halvard::BioPtr bio(BIO_new(BIO_s_mem()));
    if (bio == nullptr || write(bio.get(), key) != 1) throw std::runtime_error("cannot write a key");
    char* data = nullptr;
    // data points into the BIO, so it is copied before bio frees it on return.
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(length));
}

}  // namespace

// Unlike certificateObjects this logs in as user, so private objects are found. It reads up to 32
// objects of the class with the id, on the first token with the label only. Throws when SoftHSM2
// cannot load or start.
std::vector<ObjectView> tokenObjects(const testkit::pkcs11::Token& token, CK_OBJECT_CLASS objectClass,
                                     const std::string& id) {
    void* library = dlopen(testkit::pkcs11::kSoftHsmModule, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) throw std::runtime_error("cannot load SoftHSM2");
    auto getList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(library, "C_GetFunctionList"));
    CK_FUNCTION_LIST* f = nullptr;
    if (getList == nullptr || getList(&f) != CKR_OK || f->C_Initialize(nullptr) != CKR_OK) {
        dlclose(library);
        throw std::runtime_error("cannot start SoftHSM2");
    }
    std::vector<ObjectView> views;
    CK_ULONG count = 0;
    f->C_GetSlotList(CK_TRUE, nullptr, &count);
    std::vector<CK_SLOT_ID> slots(count);
    f->C_GetSlotList(CK_TRUE, slots.data(), &count);
    for (CK_SLOT_ID slot : slots) {
        CK_TOKEN_INFO info;
        if (f->C_GetTokenInfo(slot, &info) != CKR_OK) continue;
        std::string label(reinterpret_cast<char*>(info.label), sizeof info.label);
        label.erase(label.find_last_not_of(' ') + 1);
        if (label != token.label) continue;
        CK_SESSION_HANDLE session = 0;
        // If the session cannot open, the search ends with no views.
        if (f->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &session) != CKR_OK) break;
        f->C_Login(session, CKU_USER, reinterpret_cast<unsigned char*>(const_cast<char*>(token.pin.data())),
                   token.pin.size());
        CK_ATTRIBUTE pattern[] = {{CKA_CLASS, &objectClass, sizeof objectClass},
                                  {CKA_ID, const_cast<char*>(id.data()), id.size()}};
        CK_OBJECT_HANDLE found[32];
        CK_ULONG foundCount = 0;
        if (f->C_FindObjectsInit(session, pattern, 2) == CKR_OK) {
            f->C_FindObjects(session, found, 32, &foundCount);
            f->C_FindObjectsFinal(session);
        }
        for (CK_ULONG i = 0; i < foundCount; ++i) {
            ObjectView view;
            view.label = attribute(f, session, found[i], CKA_LABEL);
            // An empty label is treated as no label.
            if (view.label && view.label->empty()) view.label.reset();
            view.token = flag(f, session, found[i], CKA_TOKEN);
            view.encrypt = flag(f, session, found[i], CKA_ENCRYPT);
            view.wrap = flag(f, session, found[i], CKA_WRAP);
            view.verify = flag(f, session, found[i], CKA_VERIFY);
            view.decrypt = flag(f, session, found[i], CKA_DECRYPT);
            view.unwrap = flag(f, session, found[i], CKA_UNWRAP);
            view.sign = flag(f, session, found[i], CKA_SIGN);
            const std::optional<std::string> modulus = attribute(f, session, found[i], CKA_MODULUS);
            // The modulus length in bytes times 8, or 0 without one. Example: a 256-byte modulus
            // gives 2048.
            view.modulusBits = modulus ? modulus->size() * 8 : 0;
            views.push_back(view);
        }
        f->C_CloseSession(session);
        break;
    }
    f->C_Finalize(nullptr);
    dlclose(library);
    return views;
}

std::string traditionalPem(EVP_PKEY* key) {
    return pemOf(key, [](BIO* bio, EVP_PKEY* k) {
        return PEM_write_bio_PrivateKey_traditional(bio, k, nullptr, nullptr, 0, nullptr, nullptr);
    });
}

std::string pkcs8Pem(EVP_PKEY* key) {
    return pemOf(key, [](BIO* bio, EVP_PKEY* k) {
        return PEM_write_bio_PKCS8PrivateKey(bio, k, nullptr, nullptr, 0, nullptr, nullptr);
    });
}

std::string publicPem(EVP_PKEY* key) {
    return pemOf(key, [](BIO* bio, EVP_PKEY* k) { return PEM_write_bio_PUBKEY(bio, k); });
}

halvard::PKeyPtr newRsaKey(int bits, unsigned long exponent) {
    halvard::PKeyCtxPtr context(EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr));
    halvard::BigNumPtr e(BN_new());
    EVP_PKEY* key = nullptr;
    // Any failed step throws. The exponent is passed as a BIGNUM set from the word.
    if (context == nullptr || e == nullptr || BN_set_word(e.get(), exponent) != 1 ||
        EVP_PKEY_keygen_init(context.get()) != 1 || EVP_PKEY_CTX_set_rsa_keygen_bits(context.get(), bits) != 1 ||
        EVP_PKEY_CTX_set1_rsa_keygen_pubexp(context.get(), e.get()) != 1 || EVP_PKEY_keygen(context.get(), &key) != 1)
        throw std::runtime_error("cannot make an RSA key");
    return halvard::PKeyPtr(key);
}

std::string digestInfo(const std::string& data) {
    // A fixed 19-byte prefix is followed by the 32-byte SHA-256 digest, 51 bytes in all.
    static const unsigned char prefix[] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                           0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    return std::string(reinterpret_cast<const char*>(prefix), sizeof prefix) +
           std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

bool verifies(EVP_PKEY* key, const std::string& input, const std::string& signature) {
    halvard::PKeyCtxPtr context(EVP_PKEY_CTX_new(key, nullptr));
    // PKCS#1 v1.5 padding with no digest set: the signature is checked against the input bytes as
    // given. Any setup failure returns false.
    if (context == nullptr || EVP_PKEY_verify_init(context.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) != 1)
        return false;
    return EVP_PKEY_verify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                           reinterpret_cast<const unsigned char*>(input.data()), input.size()) == 1;
}

}  // namespace legacytest
