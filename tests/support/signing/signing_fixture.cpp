// The signing tests' world: the cached SoftHSM2 cards, the engine started per
// test, the signing calls and the readers (see signing_fixture.h).
#include "signing_fixture.h"

#include "envelope_kit.h"

#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace signingtest {
namespace {

namespace fs = std::filesystem;

// The cards of every key this world has, by key id.
struct KeyPlan {
    // keyId is both the object id on the token and the base of the cached certificate's file name;
    // bits is the RSA size; slashCard picks slashCard instead of card.
    const char* keyId;
    const char* surname;
    int bits;
    bool slashCard;
};
// The constructor pairs these entries by position with rsa2048, rsa4096, second and slashKey, so
// their order and count must match that list.
const KeyPlan kPlan[] = {
    {"01", "Rossi", 2048, false},
    {"02", "Bianchi", 4096, false},
    {"03", "Verdi", 2048, false},
    {"a/b", "Neri", 2048, true},
};

// The maker and every reader name the cached certificate through this one function, so the names
// they use always agree.
std::string fileNameOf(const std::string& keyId) { return "cert-" + testkit::pkcs11::hexText(keyId) + ".der"; }

}  // namespace

// Keys made on a token cost seconds each (4096 bits), and every test runs in
// a process of its own: the token store, the root and the card certificates
// are made once per build tree and copied from there. A process that finds
// no cache makes one and renames it into place, so concurrent makers never
// leave a half-written one.
Cards::Cards() {
    // The path is fixed at build time, so every test process of one build tree shares the same
    // cache.
    const fs::path cache = OSTROVA_SIGNING_CARDS_CACHE;
    // "complete" is written last into the folder being built, so finding it means the tokens, the
    // root and every certificate are already there.
    if (!fs::exists(cache / "complete")) {
        hsm.createToken(card);
        hsm.createToken(slashCard);
        root = testkit::makeRoot("Ostrova Test Firma CA");
        // The pid in the name keeps concurrent makers in separate folders; clearing it first drops
        // what an earlier process with the same pid left.
        const fs::path fresh = cache.string() + ".new." + std::to_string(getpid());
        fs::remove_all(fresh);
        fs::create_directories(fresh);
        for (const auto& plan : kPlan) {
            testkit::CertSpec spec = testkit::signerSpec("Anna", plan.surname, "TSTNNA80A41H501X");
            // The key is made on the token and its certificate issued by root; only the
            // certificate DER is cached here, the private key travels in the token store copied
            // below.
            Credential identity = testkit::cms::addCardIdentity(hsm, plan.slashCard ? slashCard : card, plan.keyId,
                                                                root, spec, plan.bits);
            testkit::writeFile((fresh / fileNameOf(plan.keyId)).string(), identity.certDer());
        }
        root.writeCertPem((fresh / "root.pem").string());
        root.writeKeyPem((fresh / "root.key").string());
        // Copied only after all four keys exist, so the cached store holds every card key.
        fs::copy(fs::path(hsm.folder()) / "tokens", fresh / "tokens", fs::copy_options::recursive);
        testkit::writeFile((fresh / "complete").string(), "");
        std::error_code taken;
        // The error_code overload reports a failed rename instead of throwing; on failure this
        // fresh copy is dropped and the cache already in place is used below.
        fs::rename(fresh, cache, taken);  // another process may have been first: either is good
        if (taken) fs::remove_all(fresh);
    }
    // Every process, the maker too, works on its own copy of the cache.
    const fs::path tokens = fs::path(hsm.folder()) / "tokens";
    // The maker's folder already holds the tokens it just made; replacing them with the cached
    // copy gives maker and readers the same starting state.
    fs::remove_all(tokens);
    fs::copy(cache / "tokens", tokens, fs::copy_options::recursive);
    // Reloaded from the cache even in the maker, so every process signs with the root whose files
    // are cached.
    root =
        Credential(testkit::loadCert((cache / "root.pem").string()), testkit::loadKey((cache / "root.key").string()));
    rootPem = files.file("root.pem");
    root.writeCertPem(rootPem);
    std::vector<CardKey*> keys = {&rsa2048, &rsa4096, &second, &slashKey};
    for (size_t i = 0; i < keys.size(); ++i) {
        const KeyPlan& plan = kPlan[i];
        const Token& token = plan.slashCard ? slashCard : card;
        halvard::X509Ptr cert = testkit::loadCert((cache / fileNameOf(plan.keyId)).string());
        // X509_get_pubkey returns a new reference that PKeyPtr owns; the credential holds the
        // certificate and public key only, since the private key stays on the token.
        halvard::PKeyPtr publicKey(X509_get_pubkey(cert.get()));
        *keys[i] = CardKey{&token, plan.keyId, Credential(std::move(cert), std::move(publicKey)),
                           std::to_string(hsm.slotOf(token.label))};
    }
}

// A function-local static: built on the first call, so the costly setup happens once per process
// and only when a test asks for it.
Cards& cards() {
    static Cards world;
    return world;
}

// The overwrite flag 1 replaces any inherited value, so each test gets its own empty user folder.
SigningTest::SigningTest() { setenv("USERPROFILE", user.path().c_str(), 1); }

// Stopping here terminates the engine even when a test ends early on a failed assertion.
SigningTest::~SigningTest() { stop(); }

void SigningTest::start(const testkit::pkcs11::FaultModule* fault) {
    // Stopping first means a second start terminates the running engine before initializing again.
    stop();
    const std::string root = dir.file("root");
    if (fault != nullptr) {
        testkit::pkcs11::writeTokenList(root, {{"Fault", fault->path()}});
    } else {
        testkit::pkcs11::writeTokenList(root, {{"SoftHSM", testkit::pkcs11::kSoftHsmModule}});
    }
    TOLM_SETTINGS settings = testkit::pkcs11::settingsFor(root);
    // ASSERT_EQ returns from start on failure, leaving started false so stop never calls
    // Tolm_Terminate for a failed initialization.
    ASSERT_EQ(Tolm_Initialize(0, 0, 0, &settings), TOLM_OK);
    started = true;
}

void SigningTest::stop() {
    if (started) Tolm_Terminate();
    started = false;
}

namespace {

// A null key signs with rsa2048.
const CardKey& keyOf(const Call& call) { return call.key != nullptr ? *call.key : cards().rsa2048; }

// Without a PIN in the call, the PIN of the key's own token is used.
std::string pinOf(const Call& call) { return call.pin ? *call.pin : keyOf(call).token->pin; }

}  // namespace

int SigningTest::sign(const Call& call) const {
    const CardKey& key = keyOf(call);
    return Tolm_SignDocument(key.slot.c_str(), call.tokenIndex.c_str(), key.keyId.c_str(), call.input.c_str(),
                             call.output.c_str(), pinOf(call).c_str(), nullptr, call.digest, nullptr, nullptr, nullptr);
}

int SigningTest::resign(const Call& call) const {
    const CardKey& key = keyOf(call);
    return Tolm_ReSignDocument(key.slot.c_str(), call.tokenIndex.c_str(), key.keyId.c_str(), call.input.c_str(),
                               call.output.c_str(), pinOf(call).c_str(), nullptr, call.digest, nullptr, nullptr,
                               nullptr);
}

int SigningTest::counterSign(const Call& call, int target, std::vector<TOLM_SIGNER>* records, int capacity) const {
    // The local buffer holds at least one record: capacity 50 gives 50 zeroed records, capacity 0
    // gives one, while the engine is still told the capacity as given.
    std::vector<TOLM_SIGNER> own(static_cast<size_t>(capacity > 0 ? capacity : 1));
    if (records == nullptr) records = &own;
    records->assign(own.size(), TOLM_SIGNER{});
    const CardKey& key = keyOf(call);
    return Tolm_CounterSignDocument(key.slot.c_str(), call.tokenIndex.c_str(), key.keyId.c_str(), call.input.c_str(),
                                    call.output.c_str(), 0, capacity, records->data(), target, pinOf(call).c_str(),
                                    nullptr, call.digest, nullptr, nullptr, nullptr);
}

std::string SigningTest::file(const std::string& name, const std::string& bytes) const {
    std::string path = dir.file(name);
    testkit::writeFile(path, bytes);
    return path;
}

// The extracted content goes into a scratch folder that is removed on return, after the file is
// read; a non-negative result is the record count and trims the vector, a negative one leaves all
// 50 records.
Verified verifyDocument(const std::string& envelopePath) {
    Verified outcome;
    outcome.records.resize(50);
    testkit::TempDir scratch;
    const std::string content = scratch.file("content");
    outcome.result = Tolm_VerifyDocument(nullptr, envelopePath.c_str(), content.c_str(), nullptr, nullptr, nullptr,
                                         nullptr, nullptr, nullptr, nullptr, nullptr, 50, 0, outcome.records.data());
    if (testkit::fileExists(content)) outcome.content = testkit::readFile(content);
    if (outcome.result >= 0) outcome.records.resize(static_cast<size_t>(outcome.result));
    return outcome;
}

testkit::ProgramResult opensslVerify(const std::string& envelopePath, bool cades, const std::string& contentFile) {
    // Verification trusts only the cards' root through rootPem.
    return testkit::cms::opensslVerify(envelopePath, {cards().rootPem, cades, contentFile});
}

halvard::PKCS7Ptr readEnvelope(const std::string& path) { return testkit::envelope::parse(testkit::readFile(path)); }

PKCS7_SIGNER_INFO* signerOf(PKCS7* envelope, const Credential& cert) {
    for (PKCS7_SIGNER_INFO* info : testkit::envelope::signerInfos(envelope)) {
        // Signers are matched by issuer name and serial number; the first match is returned.
        if (X509_NAME_cmp(info->issuer_and_serial->issuer, X509_get_issuer_name(cert.cert())) == 0 &&
            ASN1_INTEGER_cmp(info->issuer_and_serial->serial, X509_get0_serialNumber(cert.cert())) == 0)
            return info;
    }
    return nullptr;
}

int certificateCount(PKCS7* envelope, const Credential& cert) {
    int count = 0;
    STACK_OF(X509)* certs = envelope->d.sign->cert;
    // Counts entries that compare equal to cert, so a certificate carried twice counts 2.
    for (int i = 0; i < sk_X509_num(certs); ++i) count += X509_cmp(sk_X509_value(certs, i), cert.cert()) == 0;
    return count;
}

int counterSignatureCount(PKCS7_SIGNER_INFO* signer) {
    int count = 0;
    for (int i = 0; i < X509at_get_attr_count(signer->unauth_attr); ++i) {
        X509_ATTRIBUTE* attribute = X509at_get_attr(signer->unauth_attr, i);
        // Each countersignature attribute counts once, however many values it holds.
        count += OBJ_obj2nid(X509_ATTRIBUTE_get0_object(attribute)) == NID_pkcs9_countersignature;
    }
    return count;
}

}  // namespace signingtest
