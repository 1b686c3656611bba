/*
 * Supplies the card tests with a test PKI that is built once per process, with module lists that
 * load the fault-injecting test module either alone or after SoftHSM2, with a signed root
 * database, and with raw PKCS#11 object creation. startCarta or startBoth must run before
 * cartaModule, because they record which token index the test module received and they leave the
 * engine holding it loaded. expectNoSession reads the counters of the same fault module that the
 * tests break through.
 */
#include "card_fixture.h"

#include <ltdl.h>
#include <sys/stat.h>

#include <cstring>
#include <stdexcept>

#include "core/engine_state.h"
#include "token/card_address.h"
#include "token/card_login.h"
#include "rootdb_kit.h"

namespace cardtest {

using testkit::pkcs11::kSoftHsmModule;

const Pki& pki() {
    // The lambda runs only on the first call, through function-local static initialisation, so
    // every test in the process sees the same keys and certificates. Each signer is issued by the
    // root credential built just before it.
    static const Pki made = [] {
        Pki p;
        p.trustedRoot = testkit::makeRoot("Ostrova Trusted Root");
        p.untrustedRoot = testkit::makeRoot("Ostrova Unknown Root");
        p.trustedSigner = p.trustedRoot.issue(testkit::signerSpec("Mario", "Rossi", "RSSMRA80A01H501U"));
        p.untrustedSigner = p.untrustedRoot.issue(testkit::signerSpec("Anna", "Bianchi", "BNCNNA85B41F205X"));
        return p;
    }();
    return made;
}

// dir belongs to the base fixture and is constructed first, so fault's path exists before
// startCarta or startBoth write it into a module list.
CardTest::CardTest() : fault(dir.path(), "carta") {}

int cardLogin(const char* slotId, const char* tokenIndex, const char* pin) {
    halvard::token::CardSource card;
    // The card is addressed from its texts in the order the exports read them, slot id first. A
    // null pin leaves card.pin unset.
    card.address = halvard::token::cardAddressOf(slotId, tokenIndex);
    if (pin != nullptr) card.pin = halvard::Secret(pin);
    return halvard::token::cardLogin(card);
}

void CardTest::startCarta() {
    // The test module is the only entry, so it becomes token index "0".
    writeList({{"Carta", fault.path()}});
    cartaIndex_ = "0";
    // On failure, ASSERT_EQ returns from this helper only, not from the calling test.
    ASSERT_EQ(start(), TOLM_OK);
    ASSERT_EQ(halvard::engine::moduleCount(), 1u);
}

void CardTest::startBoth() {
    writeList({{"SoftHSM", kSoftHsmModule}, {"Carta", fault.path()}});
    // SoftHSM2 comes first in the list, so the test module is the second loaded module and gets
    // token index "1".
    cartaIndex_ = "1";
    ASSERT_EQ(start(), TOLM_OK);
    ASSERT_EQ(halvard::engine::moduleCount(), 2u);
}

const TOLM_MODULE& CardTest::cartaModule() const {
    // Looks the card up under slot id text "0" with the index from the last start. If the module
    // is not loaded, this throws instead of dereferencing an empty result.
    const auto card = halvard::token::findCard(halvard::token::cardAddressOf("0", cartaIndex_));
    if (!card) throw std::runtime_error("the test module is not loaded");
    return *card->module;
}

void CardTest::expectNoSession() const {
    // Both counts read zero only once every session on the test module is closed and no slot
    // remains logged in.
    ostrova_fault_counters c = fault.counters();
    EXPECT_EQ(c.openSessions, 0u);
    EXPECT_EQ(c.loggedInSlots, 0u);
}

bool CardTest::installRootDb() const {
    // Returns false before any directory is made, so a caller can skip without cleaning up.
    if (!testkit::rootdb::testAnchorAvailable()) return false;
    // Results are ignored, so an existing directory does not stop the steps. Each parent is
    // created before its child.
    mkdir((user.path() + "/.Ostrova").c_str(), 0700);
    mkdir(root().c_str(), 0700);
    mkdir((root() + "/db").c_str(), 0700);
    testkit::rootdb::Database db;
    // The database gets a single row for the trusted root, so the other root's signer stays
    // unknown to it.
    db.rows.push_back(testkit::rootdb::rowFor(pki().trustedRoot.cert()));
    testkit::rootdb::writeSignedRootDb(root() + "/db/root.db.p7m", db);
    return true;
}

void createCertificates(const TOLM_MODULE& module, CK_SLOT_ID slot, const std::string& pin,
                        const std::vector<CertObject>& objects) {
    // Resolved from the library handle with lt_dlsym. A library without the symbol throws before
    // any session is opened.
    auto create = reinterpret_cast<CK_C_CreateObject>(lt_dlsym(module.handle, "C_CreateObject"));
    if (create == nullptr) throw std::runtime_error("module without C_CreateObject");
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    if (module.C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session) != CKR_OK)
        throw std::runtime_error("C_OpenSession");
    // C_Login takes a non-const byte pointer, so the PIN is copied into a mutable string.
    std::string code = pin;
    CK_RV rv = module.C_Login(session, CKU_USER, reinterpret_cast<unsigned char*>(code.data()), code.size());
    // A failed login stops the loop before any object is created. A failed create stops it at that
    // object, and the objects already made stay on the token. rv carries either failure to the
    // throw at the end.
    for (const auto& object : objects) {
        if (rv != CKR_OK) break;
        // CK_ULONG values: 8 bytes here, or SoftHSM2 stores nonsense.
        CK_OBJECT_CLASS objectClass = CKO_CERTIFICATE;
        CK_CERTIFICATE_TYPE type = CKC_X_509;
        CK_BBOOL yes = CK_TRUE;
        // Mutable copies back the attribute pointers. They live until create returns within this
        // iteration.
        std::string subject = "subject", id = object.id, value = object.value;
        CK_ATTRIBUTE attributes[] = {
            {CKA_CLASS, &objectClass, sizeof objectClass},
            {CKA_CERTIFICATE_TYPE, &type, sizeof type},
            {CKA_TOKEN, &yes, sizeof yes},
            {CKA_SUBJECT, subject.data(), subject.size()},
            {CKA_ID, id.data(), id.size()},
            {CKA_VALUE, value.data(), value.size()},
        };
        CK_OBJECT_HANDLE handle = CK_INVALID_HANDLE;
        // The count comes from the array size, six attributes.
        rv = create(session, attributes, sizeof attributes / sizeof attributes[0], &handle);
    }
    // Logout and close run whatever rv holds, so no session outlives the call even when creation
    // fails. Their own results are ignored.
    module.C_Logout(session);
    module.C_CloseSession(session);
    // The message carries the numeric CK_RV of the failing step.
    if (rv != CKR_OK) throw std::runtime_error("creating certificate objects: " + std::to_string(rv));
}

bool isClearedListedRecord(const TOLM_CERT& record) {
    TOLM_CERT expected;
    // memcmp below compares every byte, padding included, so the expected record is zeroed byte by
    // byte before the two statuses are set.
    memset(&expected, 0, sizeof expected);
    expected.CrlStatus = TOLM_CRL_NOT_CHECKED;
    expected.OcspStatus = TOLM_OCSP_NOT_CHECKED;
    return memcmp(&record, &expected, sizeof record) == 0;
}

}  // namespace cardtest
