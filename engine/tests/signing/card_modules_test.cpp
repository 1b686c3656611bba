// Every card road on each PKCS#11 implementation the tests have (SoftHSM2,
// opencryptoki's soft token), with an ordinary key and one that wants the
// PIN at every use (CKA_ALWAYS_AUTHENTICATE): listing, the four signing
// exports, the older family's raw signature, CMS decryption, a wrong PIN,
// PIN change and unblock, and restarts of the library in one process.
// Envelopes are checked by openssl cms and by the library's verifier.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "card_store.h"
#include "cms_kit.h"
#include "common/ossl.h"
#include "engine_fixture.h"
#include "fault_module_kit.h"
#include "halvard.h"
#include "pki_kit.h"
#include "rootdb_kit.h"
#include "run_program.h"
#include "scoped_env.h"
#include "temp_dir.h"

namespace cardmodules {
namespace {

using testkit::Credential;
using testkit::pkcs11::CardStore;
using testkit::pkcs11::CardStoreKind;
using testkit::pkcs11::Token;

// Hash selector passed to every signing export below; digestInfo and verifiesRaw hash with SHA-256
// to match it.
constexpr int kSha256 = 1;

// A key on the card with its certificate.
struct CardKey {
    const char* name;
    std::string id;
    bool alwaysAuthenticate;
    Credential identity;
};

// Returns the fixed prefix followed by the SHA-256 hash of data. This is the input that
// P11_SignData_v2 signs without hashing.
std::string digestInfo(const std::string& data) {
    unsigned char hash[32];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), hash, &length, EVP_sha256(), nullptr);
    return testkit::der::fromHex("3031300d060960864801650304020105000420") +
           std::string(reinterpret_cast<char*>(hash), length);
}

// Checks a raw signature against the certificate's public key. SHA-256 is set as the signature
// digest so that OpenSSL expects the DigestInfo form. The function hashes data itself and returns
// false if any setup call fails.
bool verifiesRaw(const Credential& identity, const std::string& data, const std::string& signature) {
    halvard::PKeyCtxPtr context(EVP_PKEY_CTX_new(X509_get0_pubkey(identity.cert()), nullptr));
    if (EVP_PKEY_verify_init(context.get()) != 1 || EVP_PKEY_CTX_set_signature_md(context.get(), EVP_sha256()) != 1)
        return false;
    unsigned char hash[32];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), hash, &length, EVP_sha256(), nullptr);
    return EVP_PKEY_verify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                           hash, length) == 1;
}

// One store with the card "Firma" holding both keys, an installation whose
// root database trusts their issuer and whose token list names the store's
// module, and the user folder.
class CardModuleBase : public ::testing::Test {
protected:
    // Runs in a fixed order. It opens the store and skips the test if this implementation is
    // unavailable, creates the token, finds its slot, makes the root and adds both identities,
    // which need store_ and token_. Only then does it lay out the folders, the token list and the
    // signed root database, and point USERPROFILE at home.
    void prepare(CardStoreKind kind) {
        store_ = testkit::pkcs11::openCardStore(kind);
        // GTEST_SKIP only returns from prepare, but gtest still skips the test body once SetUp has
        // returned.
        if (!store_->skipReason().empty()) GTEST_SKIP() << store_->skipReason();
        store_->createToken(token_);
        slot_ = std::to_string(store_->slotOf(token_.label));
        root_ = testkit::makeRoot("Ostrova Test Carte CA");
        for (CardKey& key : keys_) key.identity = addIdentity(key);
        testkit::writeFile(dir_.file("root.pem"), root_.certPem());

        // mkdir fails on an existing folder, so each test needs its own fresh TempDir.
        for (const std::string& folder : {install(), install() + "/db", home(), home() + "/.Ostrova"})
            ASSERT_EQ(mkdir(folder.c_str(), 0700), 0) << folder;
        testkit::pkcs11::writeTokenList(install(), {{"Carta", store_->modulePath()}});
        testkit::rootdb::Database db;
        db.rows.push_back(testkit::rootdb::rowFor(root_.cert()));
        testkit::rootdb::writeSignedRootDb(install() + "/db/root.db.p7m", db);
        // Held for the fixture's lifetime, so USERPROFILE names home for every engine call the
        // test makes.
        userFolder_ = std::make_unique<testkit::ScopedEnv>("USERPROFILE", home().c_str());
    }
    // Terminates the engine after every test, whether or not the body already did.
    void TearDown() override { Tolm_Terminate(); }

    // Issues a 2048-bit certificate from root_ for the key on the token, carrying the key's
    // alwaysAuthenticate flag.
    Credential addIdentity(const CardKey& key) const {
        return testkit::cms::addCardIdentity(*store_, token_, key.id, root_,
                                             testkit::signerSpec("Firmatario", key.name, "RSSMRA80A01H501U"), 2048,
                                             key.alwaysAuthenticate);
    }

    std::string install() const { return dir_.file("install"); }
    std::string home() const { return dir_.file("home"); }

    // Starts the engine with settings pointing at install(), where prepare wrote the token list
    // and the root database. It returns the result so tests can assert on it.
    int start() const {
        TOLM_SETTINGS settings = testkit::pkcs11::settingsFor(install());
        return Tolm_Initialize(0, 0, 0, &settings);
    }

    // Makes an attached signature with token index "0" on slot_, passing null for every unused
    // option.
    int sign(const CardKey& key, const std::string& in, const std::string& out, const std::string& pin) const {
        return Tolm_SignDocument(slot_.c_str(), "0", key.id.c_str(), in.c_str(), out.c_str(), pin.c_str(), nullptr,
                                 kSha256, nullptr, nullptr, nullptr);
    }

    // openssl cms -verify -cades against the cards' root.
    bool opensslAccepts(const std::string& envelope, const std::string& content = "") const {
        // -binary keeps line endings byte for byte, -purpose any accepts the test signer's key
        // usage, and the recovered content is discarded. When content is given, the envelope is
        // checked as a detached signature over that file. A failure is also recorded as a test
        // failure carrying openssl's output.
        std::vector<std::string> argv = {"openssl", "cms",  "-verify",   "-binary",  "-inform",
                                         "DER",     "-in",  envelope,    "-CAfile",  dir_.file("root.pem"),
                                         "-cades",  "-out", "/dev/null", "-purpose", "any"};
        if (!content.empty()) {
            argv.push_back("-content");
            argv.push_back(content);
        }
        const testkit::ProgramResult result = testkit::runProgram(argv);
        EXPECT_EQ(result.exitCode, 0) << result.output;
        return result.exitCode == 0;
    }

    // Tolm_VerifyDocument: each record's signature and trusted root.
    std::vector<TOLM_SIGNER> verified(const std::string& envelope) const {
        // Room for 50 records. A count of zero or below leaves an empty vector, so callers that
        // assert on its size see the failure.
        std::vector<TOLM_SIGNER> records(50);
        const int count =
            Tolm_VerifyDocument(nullptr, envelope.c_str(), dir_.file("content.out").c_str(), nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr, nullptr, 50, 0, records.data());
        records.resize(static_cast<size_t>(count > 0 ? count : 0));
        return records;
    }

    std::unique_ptr<CardStore> store_;
    // PINs of 8: opencryptoki takes 4 to 8; its factory SO PIN is refused
    // as a new one.
    Token token_{"Firma", "12345678", "13572468"};
    std::string slot_;
    Credential root_;
    // keys_[0] is the ordinary key with id "01"; keys_[1], id "02", needs the PIN at every use.
    CardKey keys_[2] = {{"ordinaria", "01", false, {}}, {"ogni-uso", "02", true, {}}};
    testkit::TempDir dir_;
    std::unique_ptr<testkit::ScopedEnv> userFolder_;
};

// Runs each TEST_P once for every kind listed by cardStoreKinds().
class CardModuleTest : public CardModuleBase, public ::testing::WithParamInterface<CardStoreKind> {
protected:
    void SetUp() override { prepare(GetParam()); }
};

// The key's own login refused, through the counting test module in front of
// SoftHSM2 (which enforces the attribute): the PIN check and the signing
// session log in, the third login is the key's.
class ContextLoginTest : public CardModuleBase {
protected:
    void SetUp() override { prepare(CardStoreKind::SoftHsm2); }
};

// Each case counts C_Login calls around one signature. A refusal on the key's own login must give
// TOLM_LOGIN_REFUSED whether the module reports an incorrect or a locked PIN. Every case must end
// with no open session and no logged-in slot.
TEST_F(ContextLoginTest, ARefusedKeyLoginIsARefusedPin) {
    testkit::pkcs11::FaultModule fault(dir_.path(), "conta");
    // Rewrites the token list so the engine loads the counting module instead of the store's own.
    testkit::pkcs11::writeTokenList(install(), {{"Carta", fault.path()}});
    ASSERT_EQ(start(), TOLM_OK);
    const std::string document = dir_.file("contratto.txt");
    testkit::writeFile(document, "Contratto di prova\n");
    const std::string out = dir_.file("firmato.p7m");

    struct Case {
        const char* name;
        const CardKey& key;
        CK_RV refusal;  // of the third login; CKR_OK: none
        int expected;
        unsigned long logins;
    };
    const Case cases[] = {
        {"ordinary key: two logins", keys_[0], CKR_OK, TOLM_OK, 2},
        {"key that wants the PIN: three", keys_[1], CKR_OK, TOLM_OK, 3},
        {"its login refused", keys_[1], CKR_PIN_INCORRECT, TOLM_LOGIN_REFUSED, 3},
        {"its login finds the PIN locked", keys_[1], CKR_PIN_LOCKED, TOLM_LOGIN_REFUSED, 3},
        {"an ordinary key makes no third login", keys_[0], CKR_PIN_INCORRECT, TOLM_OK, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The counters are cumulative over the module's life, so each case measures the difference
        // from this value.
        const unsigned long before = fault.counters().loginCalls;
        // The fault is armed only for refusing cases and cleared right after signing, so the next
        // case starts clean.
        if (c.refusal != CKR_OK) fault.failWith("C_Login", c.refusal, 2);
        EXPECT_EQ(sign(c.key, document, out, token_.pin), c.expected);
        fault.clearFault("C_Login");
        // A refused signature must leave no output file.
        EXPECT_EQ(testkit::fileExists(out), c.expected == TOLM_OK);
        if (c.expected == TOLM_OK) {
            EXPECT_TRUE(opensslAccepts(out));
        }
        const auto counters = fault.counters();
        EXPECT_EQ(counters.loginCalls - before, c.logins);
        EXPECT_EQ(counters.openSessions, 0u);
        EXPECT_EQ(counters.loggedInSlots, 0u);
        remove(out.c_str());
    }

    // The older family: a refused key login is its signing failure, and the
    // held session can sign again afterwards.
    Tolm_Terminate();
    // The older P11_ family loads the counting module itself and logs in with the slot index the
    // store reports, holding that session for the raw signatures.
    ASSERT_EQ(P11_init(fault.path().c_str()), 0);
    ASSERT_EQ(P11_login(token_.pin.c_str(), store_->slotIndexOf(token_.label)), 0);
    const std::string info = digestInfo("dati grezzi");
    std::string signature(256, '\0');
    unsigned long length = signature.size();
    // length is reset to the buffer size before each call, because a successful call shrinks it to
    // the signature length.
    auto signRaw = [&] {
        length = signature.size();
        return P11_SignData_v2(reinterpret_cast<const unsigned char*>(info.data()), info.size(),
                               reinterpret_cast<unsigned char*>(signature.data()), &length, keys_[1].id.c_str());
    };
    fault.failWith("C_Login", CKR_PIN_INCORRECT);
    // With the key's own login refused, the raw signature fails. Once the fault is cleared, the
    // same held session signs, and the signature verifies.
    EXPECT_EQ(signRaw(), 11);
    fault.clearFault("C_Login");
    ASSERT_EQ(signRaw(), 0);
    signature.resize(length);
    EXPECT_TRUE(verifiesRaw(keys_[1].identity, "dati grezzi", signature));
    EXPECT_EQ(P11_CloseAll(), 0);
    EXPECT_EQ(P11_CloseLib(), 0);
}

// One pass per module. The test lists cards and certificates. For each key it makes an attached, a
// detached, a whole-file and a parallel signature, then a counter-signature, and verifies all
// three signers. It then decrypts CMS for each key, and finally makes the older family's raw
// signature and certificate request.
TEST_P(CardModuleTest, EveryRoadSignsWithEitherKey) {
    ASSERT_EQ(start(), TOLM_OK);
    std::vector<TOLM_CARD> cards(50);
    TOLM_CARD* cardArray = cards.data();
    // Tolm_ListCards writes into the array its argument points at. There must be at least one
    // card, the first at slot_ with token index "0".
    ASSERT_GE(Tolm_ListCards(&cardArray), 1);
    EXPECT_EQ(std::string(cards[0].SlotId), slot_);
    EXPECT_EQ(std::string(cards[0].TokenIndex), "0");
    std::vector<TOLM_CERT> certs(50);
    TOLM_CERT* certArray = certs.data();
    // Exactly two certificates, both chaining to the trusted root, each listed with its key id as
    // nickname.
    ASSERT_EQ(Tolm_ListCardCerts(slot_.c_str(), "0", 0, &certArray), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(certs[i].CertRootOk, 1) << certs[i].NickName;
        EXPECT_TRUE(std::string(certs[i].NickName) == "01" || std::string(certs[i].NickName) == "02");
    }

    const std::string document = dir_.file("contratto.txt");
    // An 11-byte header holding a CRLF, then 70000 bytes of 'x', 70011 bytes in all. Because the
    // signing is -binary, openssl checks every byte, CRLF included.
    testkit::writeFile(document, std::string("Contratto\r\n", 11) + std::string(70000, 'x'));
    for (const CardKey& key : keys_) {
        SCOPED_TRACE(key.name);
        // other is the key that is not key, chosen by comparing addresses.
        const CardKey& other = &key == &keys_[0] ? keys_[1] : keys_[0];
        const std::string attached = dir_.file(key.id + ".p7m");
        ASSERT_EQ(sign(key, document, attached, token_.pin), TOLM_OK);
        EXPECT_TRUE(opensslAccepts(attached));

        const std::string detached = dir_.file(key.id + "-staccata.p7m");
        // Passing 1 gives a detached envelope, which is verified against the document as content.
        // The call with 0 below embeds the content.
        ASSERT_EQ(Tolm_SignBigDocument(slot_.c_str(), "0", key.id.c_str(), document.c_str(), detached.c_str(),
                                       token_.pin.c_str(), 1, kSha256, nullptr, nullptr, nullptr),
                  TOLM_OK);
        EXPECT_TRUE(opensslAccepts(detached, document));
        const std::string big = dir_.file(key.id + "-grande.p7m");
        ASSERT_EQ(Tolm_SignBigDocument(slot_.c_str(), "0", key.id.c_str(), document.c_str(), big.c_str(),
                                       token_.pin.c_str(), 0, kSha256, nullptr, nullptr, nullptr),
                  TOLM_OK);
        EXPECT_TRUE(opensslAccepts(big));

        // The other key adds its signature beside, then this key
        // counter-signs it.
        const std::string parallel = dir_.file(key.id + "-parallela.p7m");
        // attached already holds key's signature, and other adds a second one beside it. The
        // counter-signature by key then makes three signer records.
        ASSERT_EQ(Tolm_ReSignDocument(slot_.c_str(), "0", other.id.c_str(), attached.c_str(), parallel.c_str(),
                                      token_.pin.c_str(), nullptr, kSha256, nullptr, nullptr, nullptr),
                  TOLM_OK);
        EXPECT_TRUE(opensslAccepts(parallel));
        const std::string countered = dir_.file(key.id + "-controfirma.p7m");
        std::vector<TOLM_SIGNER> records(50);
        ASSERT_EQ(Tolm_CounterSignDocument(slot_.c_str(), "0", key.id.c_str(), parallel.c_str(), countered.c_str(), 0,
                                           50, records.data(), 1, token_.pin.c_str(), nullptr, kSha256, nullptr,
                                           nullptr, nullptr),
                  TOLM_OK);
        EXPECT_TRUE(opensslAccepts(countered));
        // A separate check on the counter-signature itself, beyond the envelope check by openssl
        // cms -verify.
        const testkit::ProgramResult counters = testkit::cms::checkCounterSignatures(countered);
        EXPECT_EQ(counters.exitCode, 0) << counters.output;

        const std::vector<TOLM_SIGNER> signers = verified(countered);
        // Three signers: key's own signature, other's parallel signature and key's
        // counter-signature. Each must verify and chain to the trusted root.
        ASSERT_EQ(signers.size(), 3u);
        for (const TOLM_SIGNER& signer : signers) {
            EXPECT_EQ(signer.SignatureOk, 1) << signer.Index;
            EXPECT_EQ(signer.SignerCert.CertRootOk, 1) << signer.Index;
        }
    }

    // CMS decryption on the card, for each key as the recipient.
    for (const CardKey& key : keys_) {
        SCOPED_TRACE(std::string("CMS_Decode ") + key.name);
        const std::string recipient = dir_.file("destinatario-" + key.id + ".pem");
        testkit::writeFile(recipient, key.identity.certPem());
        const std::string encrypted = dir_.file("cifrato-" + key.id + ".p7m");
        // openssl encrypts the document with AES-256 to the key's certificate. CMS_Decode must
        // unwrap it on the card with the PIN and give back the document byte for byte.
        const testkit::ProgramResult made = testkit::runProgram(
            {"openssl", "cms", "-encrypt", "-binary", "-aes256", "-in", document, "-out", encrypted, recipient});
        ASSERT_EQ(made.exitCode, 0) << made.output;
        const std::string plain = dir_.file("in-chiaro-" + key.id + ".txt");
        ASSERT_EQ(CMS_Decode(encrypted.c_str(), plain.c_str(), token_.pin.c_str()), TOLM_OK);
        EXPECT_EQ(testkit::readFile(plain), testkit::readFile(document));
    }

    // The older family, on its own load of the module.
    Tolm_Terminate();
    ASSERT_EQ(P11_init(store_->modulePath().c_str()), 0);
    ASSERT_EQ(P11_login(token_.pin.c_str(), store_->slotIndexOf(token_.label)), 0);
    const std::string info = digestInfo("dati grezzi");
    for (const CardKey& key : keys_) {
        SCOPED_TRACE(std::string("P11_SignData_v2 ") + key.name);
        // 256 bytes, the size of a signature from a 2048-bit key; the call shrinks length to what
        // it wrote.
        std::string signature(256, '\0');
        unsigned long length = signature.size();
        ASSERT_EQ(P11_SignData_v2(reinterpret_cast<const unsigned char*>(info.data()), info.size(),
                                  reinterpret_cast<unsigned char*>(signature.data()), &length, key.id.c_str()),
                  0);
        signature.resize(length);
        EXPECT_TRUE(verifiesRaw(key.identity, "dati grezzi", signature));

        // A certificate request signed by the key, checked by openssl.
        char* request = P11_GetCSR(key.id.c_str(), 2, "Anna", "Ogni", "Ostrova", "Prove", "GNONNA80A41H501X", "Sig.");
        ASSERT_NE(request, nullptr);
        const std::string pem = request;
        if (!pem.empty()) BASE_free(request);
        ASSERT_FALSE(pem.empty());
        testkit::writeFile(dir_.file("richiesta.pem"), pem);
        const testkit::ProgramResult checked =
            testkit::runProgram({"openssl", "req", "-verify", "-noout", "-in", dir_.file("richiesta.pem")});
        EXPECT_EQ(checked.exitCode, 0) << checked.output;
    }
    EXPECT_EQ(P11_CloseAll(), 0);
    EXPECT_EQ(P11_CloseLib(), 0);
}

// A wrong PIN must be refused without writing the output. The right PIN must then sign, showing
// that only one try was spent.
TEST_P(CardModuleTest, AWrongPinIsRefusedAfterOneTry) {
    ASSERT_EQ(start(), TOLM_OK);
    const std::string document = dir_.file("contratto.txt");
    testkit::writeFile(document, "Contratto di prova\n");
    for (const CardKey& key : keys_) {
        SCOPED_TRACE(key.name);
        const std::string out = dir_.file("firmato.p7m");
        EXPECT_EQ(sign(key, document, out, "87878787"), TOLM_LOGIN_REFUSED);
        EXPECT_FALSE(testkit::fileExists(out));
        // One try was spent, not two: the right PIN still signs, and where
        // the module locks, one more wrong PIN does not lock it yet.
        ASSERT_EQ(sign(key, document, out, token_.pin), TOLM_OK);
        EXPECT_TRUE(opensslAccepts(out));
        remove(out.c_str());
    }
    // wrongPinsToLock is the number of wrong PINs that locks the token; 0 means the module does
    // not lock and the block is skipped. With 3, for example, the loop makes two wrong tries
    // (tries 1 and 2), one short of the lock, so the right PIN must still sign.
    const int locksAfter = store_->quirks().wrongPinsToLock;
    if (locksAfter > 0) {
        const std::string out = dir_.file("firmato.p7m");
        for (int tries = 1; tries < locksAfter; ++tries)
            EXPECT_EQ(sign(keys_[1], document, out, "87878787"), TOLM_LOGIN_REFUSED) << tries;
        EXPECT_EQ(sign(keys_[1], document, out, token_.pin), TOLM_OK) << "locked before its last try";
    }
}

// A wrong old PIN is refused. After the change, the old PIN is refused and the new one signs.
// Setting the user PIN again needs the SO PIN and must refuse any other, and the PIN it sets then
// signs.
TEST_P(CardModuleTest, PinChangeAndUnblockWithTheSoPin) {
    ASSERT_EQ(start(), TOLM_OK);
    const std::string document = dir_.file("contratto.txt");
    testkit::writeFile(document, "Contratto di prova\n");
    const std::string out = dir_.file("firmato.p7m");
    EXPECT_EQ(Tolm_ChangeCardPassword(slot_.c_str(), "0", "87878787", "11112222"), TOLM_LOGIN_REFUSED);
    ASSERT_EQ(Tolm_ChangeCardPassword(slot_.c_str(), "0", token_.pin.c_str(), "11112222"), TOLM_OK);
    EXPECT_EQ(sign(keys_[1], document, out, token_.pin), TOLM_LOGIN_REFUSED);
    ASSERT_EQ(sign(keys_[1], document, out, "11112222"), TOLM_OK);
    remove(out.c_str());
    EXPECT_EQ(Tolm_InitCardPassword(slot_.c_str(), "0", "87878787", "33334444"), TOLM_LOGIN_REFUSED);
    ASSERT_EQ(Tolm_InitCardPassword(slot_.c_str(), "0", token_.soPin.c_str(), "33334444"), TOLM_OK);
    ASSERT_EQ(sign(keys_[1], document, out, "33334444"), TOLM_OK);
    EXPECT_TRUE(opensslAccepts(out));
}

// Fifty start, list and terminate rounds must each succeed. After them, the key that needs the PIN
// must still produce a signature that verifies.
TEST_P(CardModuleTest, FiftyRestartsInOneProcessThenASignature) {
    for (int round = 0; round < 50; ++round) {
        ASSERT_EQ(start(), TOLM_OK) << round;
        std::vector<TOLM_CARD> cards(50);
        TOLM_CARD* array = cards.data();
        ASSERT_GE(Tolm_ListCards(&array), 1) << round;
        ASSERT_EQ(Tolm_Terminate(), TOLM_OK);
    }
    ASSERT_EQ(start(), TOLM_OK);
    const std::string document = dir_.file("contratto.txt");
    testkit::writeFile(document, "Contratto di prova\n");
    const std::string out = dir_.file("firmato.p7m");
    ASSERT_EQ(sign(keys_[1], document, out, token_.pin), TOLM_OK);
    EXPECT_TRUE(opensslAccepts(out));
    Tolm_Terminate();

    // The older family loads and unloads the same module twice.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(P11_init(store_->modulePath().c_str()), 0);
        ASSERT_EQ(P11_login(token_.pin.c_str(), store_->slotIndexOf(token_.label)), 0);
        EXPECT_EQ(P11_CloseAll(), 0);
        EXPECT_EQ(P11_CloseLib(), 0);
    }
}

// Makes one instantiation per store kind, each named by CardStoreKindName.
INSTANTIATE_TEST_SUITE_P(Modules, CardModuleTest, ::testing::ValuesIn(testkit::pkcs11::cardStoreKinds()),
                         testkit::pkcs11::CardStoreKindName());

}  // namespace
}  // namespace cardmodules
