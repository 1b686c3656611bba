// The PKCS#11 kit itself: token stores, the test module's forwarding, its
// faults, rewrites and counters, and its variants.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <string>

#include "fault_module_kit.h"
#include "run_program.h"
#include "softhsm.h"
#include "temp_dir.h"

namespace {

using testkit::TempDir;
using testkit::pkcs11::FaultModule;
using testkit::pkcs11::isLoaded;
using testkit::pkcs11::SoftHsm;
using testkit::pkcs11::Token;

// A module loaded straight through dlopen, as the library does.
class Loaded {
public:
    // dlopen with RTLD_NOW resolves every symbol up front, and RTLD_LOCAL keeps the module's C_*
    // names out of the global namespace, so two modules exporting the same names stay apart. The
    // function table comes from the module's own C_GetFunctionList. A missing entry point or a
    // non-OK answer throws.
    explicit Loaded(const std::string& path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        if (handle_ == nullptr) throw std::runtime_error(dlerror());
        auto get = reinterpret_cast<CK_C_GetFunctionList>(dlsym(handle_, "C_GetFunctionList"));
        if (get == nullptr || get(&f_) != CKR_OK) throw std::runtime_error("no function list in " + path);
    }
    // The dlclose drops this handle's reference. The isLoaded checks in
    // SecondInstanceBesideDirectSoftHsm expect every Loaded to have been destroyed by then.
    ~Loaded() { dlclose(handle_); }
    // Gives the module's function table, so p11->C_Initialize(...) calls straight into the loaded
    // module.
    CK_FUNCTION_LIST* operator->() const { return f_; }
    void* handle() const { return handle_; }

private:
    void* handle_;
    CK_FUNCTION_LIST* f_ = nullptr;
};

// CK_TOKEN_INFO.label is a fixed 32-byte field padded with blanks and not NUL-terminated, so the
// whole width is kept. "Beta" therefore compares as "Beta" followed by 28 spaces.
std::string tokenLabel(const CK_TOKEN_INFO& info) {
    return std::string(reinterpret_cast<const char*>(info.label), sizeof info.label);
}
// serialNumber is a fixed 16-byte blank-padded field, read at full width in the same way as the
// label.
std::string tokenSerial(const CK_TOKEN_INFO& info) {
    return std::string(reinterpret_cast<const char*>(info.serialNumber), sizeof info.serialNumber);
}

class Pkcs11KitTest : public ::testing::Test {
protected:
    // Members are built before this body runs, so alpha and beta already hold their label, PIN and
    // SO PIN. Each test starts with two fresh tokens in slots of their own.
    Pkcs11KitTest() {
        alphaSlot = hsm.createToken(alpha);
        betaSlot = hsm.createToken(beta);
    }
    SoftHsm hsm;
    TempDir dir;
    Token alpha{"Alpha", "1111", "91111"};
    Token beta{"Beta", "2222", "92222"};
    CK_SLOT_ID alphaSlot = 0, betaSlot = 0;
};

// slotOf finds a token by its label and throws for a label no token carries.
TEST_F(Pkcs11KitTest, TokensAreFoundByLabelBesideTheFreeSlot) {
    EXPECT_NE(alphaSlot, betaSlot);
    EXPECT_EQ(hsm.slotOf("Alpha"), alphaSlot);
    EXPECT_THROW(hsm.slotOf("Gamma"), std::runtime_error);

    FaultModule module(dir.path(), "forward");
    Loaded p11(module.path());
    ASSERT_EQ(p11->C_Initialize(nullptr), CKR_OK);
    CK_ULONG count = 0;
    ASSERT_EQ(p11->C_GetSlotList(CK_TRUE, nullptr, &count), CKR_OK);
    // With tokenPresent CK_TRUE, only slots holding a token are counted. SoftHSM2's uninitialised
    // slot is among them, which gives 2 + 1.
    EXPECT_EQ(count, 3u);  // two tokens and SoftHSM2's free slot
    CK_TOKEN_INFO info{};
    ASSERT_EQ(p11->C_GetTokenInfo(betaSlot, &info), CKR_OK);
    EXPECT_EQ(tokenLabel(info), "Beta" + std::string(28, ' '));
    EXPECT_EQ(p11->C_Finalize(nullptr), CKR_OK);
}

TEST_F(Pkcs11KitTest, CountersFollowSessionsAndLogins) {
    FaultModule module(dir.path(), "counted");
    Loaded p11(module.path());
    ASSERT_EQ(p11->C_Initialize(nullptr), CKR_OK);
    CK_SESSION_HANDLE first = 0, second = 0;
    // Both sessions are on the same slot. A login there covers every session of the slot, so the
    // second C_Login is refused as already logged in, even with the wrong PIN "0000".
    ASSERT_EQ(p11->C_OpenSession(alphaSlot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &first), CKR_OK);
    ASSERT_EQ(p11->C_OpenSession(alphaSlot, CKF_SERIAL_SESSION, nullptr, nullptr, &second), CKR_OK);
    ASSERT_EQ(p11->C_Login(first, CKU_USER, (unsigned char*)"1111", 4), CKR_OK);
    EXPECT_EQ(p11->C_Login(second, CKU_USER, (unsigned char*)"0000", 4), CKR_USER_ALREADY_LOGGED_IN);

    // openSessions and loggedInSlots follow the live state. loginCalls counts the refused call
    // too, while loginsAccepted counts only the one that succeeded.
    auto c = module.counters();
    EXPECT_EQ(c.initialized, 1u);
    EXPECT_EQ(c.openSessions, 2u);
    EXPECT_EQ(c.sessionsOpened, 2u);
    EXPECT_EQ(c.loggedInSlots, 1u);
    EXPECT_EQ(c.loginCalls, 2u);
    EXPECT_EQ(c.loginsAccepted, 1u);

    // The login lasts until the slot's last session closes.
    ASSERT_EQ(p11->C_CloseSession(first), CKR_OK);
    EXPECT_EQ(module.counters().loggedInSlots, 1u);
    ASSERT_EQ(p11->C_CloseSession(second), CKR_OK);
    c = module.counters();
    EXPECT_EQ(c.openSessions, 0u);
    EXPECT_EQ(c.loggedInSlots, 0u);

    // The handle variable is reused for a session on beta. Logging out drops the slot's login
    // without closing the session.
    ASSERT_EQ(p11->C_OpenSession(betaSlot, CKF_SERIAL_SESSION, nullptr, nullptr, &first), CKR_OK);
    ASSERT_EQ(p11->C_Login(first, CKU_USER, (unsigned char*)"2222", 4), CKR_OK);
    ASSERT_EQ(p11->C_Logout(first), CKR_OK);
    EXPECT_EQ(module.counters().loggedInSlots, 0u);
    // The beta session is still open here. C_Finalize still brings initialized and openSessions
    // back to 0.
    EXPECT_EQ(p11->C_Finalize(nullptr), CKR_OK);
    c = module.counters();
    EXPECT_EQ(c.initialized, 0u);
    EXPECT_EQ(c.openSessions, 0u);
    EXPECT_EQ(c.finalizeCalls, 1u);
    // Three opens in total: two on alpha and one on beta.
    EXPECT_EQ(module.calls("C_OpenSession"), 3u);
}

TEST_F(Pkcs11KitTest, FaultsAnswerInPlaceOfTheToken) {
    FaultModule module(dir.path(), "faulty");
    Loaded p11(module.path());
    ASSERT_EQ(p11->C_Initialize(nullptr), CKR_OK);
    CK_SESSION_HANDLE session = 0;
    ASSERT_EQ(p11->C_OpenSession(alphaSlot, CKF_SERIAL_SESSION, nullptr, nullptr, &session), CKR_OK);

    // One more login goes through, then the PIN counts as locked.
    module.failWith("C_Login", CKR_PIN_LOCKED, 1);
    EXPECT_EQ(p11->C_Login(session, CKU_USER, (unsigned char*)"1111", 4), CKR_OK);
    // The logout leaves the slot not logged in before the faulted call. The check at 207 then
    // shows that the PIN_LOCKED answer created no login.
    ASSERT_EQ(p11->C_Logout(session), CKR_OK);
    EXPECT_EQ(p11->C_Login(session, CKU_USER, (unsigned char*)"1111", 4), CKR_PIN_LOCKED);
    EXPECT_EQ(module.counters().loggedInSlots, 0u);
    module.clearFault("C_Login");
    EXPECT_EQ(p11->C_Login(session, CKU_USER, (unsigned char*)"1111", 4), CKR_OK);

    // Without a count, the fault answers every C_OpenSession until it is cleared. The refused open
    // leaves openSessions at the single live session.
    module.failWith("C_OpenSession", CKR_SESSION_COUNT);
    CK_SESSION_HANDLE refused = 0;
    EXPECT_EQ(p11->C_OpenSession(alphaSlot, CKF_SERIAL_SESSION, nullptr, nullptr, &refused), CKR_SESSION_COUNT);
    EXPECT_EQ(module.counters().openSessions, 1u);
    ASSERT_EQ(p11->C_CloseAllSessions(alphaSlot), CKR_OK);
    EXPECT_EQ(module.counters().openSessions, 0u);
    EXPECT_EQ(p11->C_Finalize(nullptr), CKR_OK);
}

// The fault is set while the module is not yet mapped, and it takes effect once it is loaded.
TEST_F(Pkcs11KitTest, FailingInitializeIsSetBeforeLoading) {
    FaultModule module(dir.path(), "refuses");
    module.failWith("C_Initialize", CKR_CRYPTOKI_ALREADY_INITIALIZED);
    EXPECT_FALSE(module.loaded());
    Loaded p11(module.path());
    EXPECT_EQ(p11->C_Initialize(nullptr), CKR_CRYPTOKI_ALREADY_INITIALIZED);
    EXPECT_EQ(module.counters().initialized, 0u);
    // Both output pointers are null, yet the answer is CKR_CRYPTOKI_NOT_INITIALIZED. The refused
    // C_Initialize left the module uninitialised, and that check answers first.
    EXPECT_EQ(p11->C_GetSlotList(CK_TRUE, nullptr, nullptr), CKR_CRYPTOKI_NOT_INITIALIZED);
}

// Rewrites are set per token label before loading. They leave every field not named untouched,
// such as Alpha's label at 242.
TEST_F(Pkcs11KitTest, TokenInfoRewrites) {
    FaultModule module(dir.path(), "rewriting");
    module.rewriteToken("Alpha", "serial", "0000000000000000");
    module.rewriteToken("Alpha", "manufacturer", "N/A");
    module.rewriteToken("Beta", "serial", "12");
    module.rewriteToken("Beta", "label", std::string(40, 'L'));
    Loaded p11(module.path());
    ASSERT_EQ(p11->C_Initialize(nullptr), CKR_OK);
    CK_TOKEN_INFO info{};
    ASSERT_EQ(p11->C_GetTokenInfo(alphaSlot, &info), CKR_OK);
    EXPECT_EQ(tokenSerial(info), "0000000000000000");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(info.manufacturerID), 32), "N/A" + std::string(29, ' '));
    EXPECT_EQ(tokenLabel(info), "Alpha" + std::string(27, ' '));
    ASSERT_EQ(p11->C_GetTokenInfo(betaSlot, &info), CKR_OK);
    // Short values are blank-padded to the field width: "12" becomes 16 bytes, and "N/A" becomes
    // 32 at 241. The 40-byte label is cut to the 32-byte field.
    EXPECT_EQ(tokenSerial(info), "12" + std::string(14, ' '));
    EXPECT_EQ(tokenLabel(info), std::string(32, 'L'));
    EXPECT_EQ(p11->C_Finalize(nullptr), CKR_OK);
}

TEST_F(Pkcs11KitTest, SecondInstanceBesideDirectSoftHsm) {
    FaultModule module(dir.path(), "beside");
    {
        // direct is declared first, so it is destroyed after p11, and both are closed when the
        // block ends.
        Loaded direct(testkit::pkcs11::kSoftHsmModule);
        Loaded p11(module.path());
        ASSERT_EQ(direct->C_Initialize(nullptr), CKR_OK);
        // One shared instance would answer CKR_CRYPTOKI_ALREADY_INITIALIZED.
        ASSERT_EQ(p11->C_Initialize(nullptr), CKR_OK);
        CK_SESSION_HANDLE a = 0, b = 0;
        ASSERT_EQ(direct->C_OpenSession(alphaSlot, CKF_SERIAL_SESSION, nullptr, nullptr, &a), CKR_OK);
        ASSERT_EQ(p11->C_OpenSession(alphaSlot, CKF_SERIAL_SESSION, nullptr, nullptr, &b), CKR_OK);
        // Each instance keeps its own login state, so logging in on one does not answer
        // CKR_USER_ALREADY_LOGGED_IN on the other.
        EXPECT_EQ(direct->C_Login(a, CKU_USER, (unsigned char*)"1111", 4), CKR_OK);
        EXPECT_EQ(p11->C_Login(b, CKU_USER, (unsigned char*)"1111", 4), CKR_OK);
        EXPECT_EQ(p11->C_Finalize(nullptr), CKR_OK);
        EXPECT_EQ(direct->C_Finalize(nullptr), CKR_OK);
    }
    EXPECT_FALSE(module.loaded());
    EXPECT_FALSE(isLoaded(testkit::pkcs11::kSoftHsmModule));
}

TEST_F(Pkcs11KitTest, VariantsLackTheirEntryPoints) {
    struct Case {
        const char* variant;
        const char* missing;
    };
    const Case cases[] = {{"no_initialize", "C_Initialize"}, {"no_finalize", "C_Finalize"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variant);
        // A raw dlopen is used rather than Loaded, because the test checks which symbols the
        // variant exports by name, not what its function table holds.
        FaultModule module(dir.path(), c.variant, c.variant);
        void* handle = dlopen(module.path().c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(dlsym(handle, c.missing), nullptr);
        EXPECT_NE(dlsym(handle, "C_OpenSession"), nullptr);
        EXPECT_NE(dlsym(handle, "ostrova_fault_counters"), nullptr);
        dlclose(handle);
    }
}

TEST_F(Pkcs11KitTest, KeysAndCertificatesLandOnTheToken) {
    std::string key = dir.file("k.pem"), cert = dir.file("c.der"), keyDer = dir.file("k.der");
    // Makes a self-signed certificate with a new, unencrypted RSA-2048 key and writes the
    // certificate as DER. The second command turns the PEM key into DER for importPrivateKey.
    testkit::runProgramOrThrow({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out",
                                cert, "-outform", "DER", "-subj", "/CN=Kit Test", "-days", "2"});
    testkit::runProgramOrThrow({"openssl", "pkey", "-in", key, "-outform", "DER", "-out", keyDer});
    std::string der = testkit::readFile(cert);
    hsm.importCertificate(alpha, "01", "imported", der);
    hsm.importPrivateKey(alpha, "01", "imported", testkit::readFile(keyDer));
    // Beta gets a generated key pair but no certificate, which is why the certificate count at 326
    // is 0.
    hsm.generateRsaKey(beta, "\x02\xff", "made here", 1024);

    FaultModule module(dir.path(), "reader");
    Loaded p11(module.path());
    ASSERT_EQ(p11->C_Initialize(nullptr), CKR_OK);
    // Opens a session and logs in, searches for objects by class and CKA_ID, and returns how many
    // were found. Each call closes its session, so the next call's login on the same slot is not
    // refused as already logged in.
    auto count = [&](CK_SLOT_ID slot, CK_OBJECT_CLASS cls, const std::string& id, const Token& token) {
        CK_SESSION_HANDLE s = 0;
        EXPECT_EQ(p11->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &s), CKR_OK);
        EXPECT_EQ(p11->C_Login(s, CKU_USER, (unsigned char*)token.pin.data(), token.pin.size()), CKR_OK);
        CK_ATTRIBUTE find[] = {{CKA_CLASS, &cls, sizeof cls}, {CKA_ID, (void*)id.data(), id.size()}};
        EXPECT_EQ(p11->C_FindObjectsInit(s, find, 2), CKR_OK);
        // At most 4 handles are fetched. The expectations are only 0 or 1.
        CK_OBJECT_HANDLE objects[4];
        CK_ULONG found = 0;
        EXPECT_EQ(p11->C_FindObjects(s, objects, 4, &found), CKR_OK);
        p11->C_FindObjectsFinal(s);
        std::string value;
        if (found == 1 && cls == CKO_CERTIFICATE) {
            // Two-pass read: the first call, with a null pValue, reports the length. The second
            // fills the sized buffer, which must equal the certificate file's DER bytes.
            CK_ATTRIBUTE read = {CKA_VALUE, nullptr, 0};
            EXPECT_EQ(p11->C_GetAttributeValue(s, objects[0], &read, 1), CKR_OK);
            value.resize(read.ulValueLen);
            read.pValue = value.data();
            EXPECT_EQ(p11->C_GetAttributeValue(s, objects[0], &read, 1), CKR_OK);
            EXPECT_EQ(value, der);
        }
        p11->C_CloseSession(s);
        return found;
    };
    EXPECT_EQ(count(alphaSlot, CKO_CERTIFICATE, "01", alpha), 1u);
    EXPECT_EQ(count(alphaSlot, CKO_PRIVATE_KEY, "01", alpha), 1u);
    EXPECT_EQ(count(betaSlot, CKO_PRIVATE_KEY, "\x02\xff", beta), 1u);
    EXPECT_EQ(count(betaSlot, CKO_PUBLIC_KEY, "\x02\xff", beta), 1u);
    EXPECT_EQ(count(betaSlot, CKO_CERTIFICATE, "\x02\xff", beta), 0u);
    EXPECT_EQ(p11->C_Finalize(nullptr), CKR_OK);
}

}  // namespace
