/*
 * Shared setup for the signing tests: one Cards world, built on first use, holds a test root CA
 * and SoftHSM2 tokens with four RSA keys. Each SigningTest points USERPROFILE at its own user
 * folder. start() writes a one-entry token list naming SoftHSM2 or a fault module and initializes
 * the engine; stop() terminates it, and the destructor calls stop(). The sign, resign and
 * counterSign wrappers fill the key and PIN a Call leaves unset. The free helpers verify envelopes
 * with the engine or openssl and inspect the parsed structures.
 */
#include "signing_fixture.h"

#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <stdexcept>

namespace signingtest {
namespace {

CardKey makeKey(const Cards& world, const Token& token, const std::string& keyId, const std::string& surname,
                int bits) {
    testkit::CertSpec spec = testkit::signerSpec("Anna", surname, "TSTNNA80A41H501X");
    Credential identity = testkit::cms::addCardIdentity(world.hsm, token, keyId, world.root, spec, bits);
    // The slot is passed to the engine as text, looked up from the token's label.
    return CardKey{&token, keyId, std::move(identity), std::to_string(world.hsm.slotOf(token.label))};
}

}  // namespace

Cards::Cards() : root(testkit::makeRoot("Ostrova Test Firma CA")) {
    rootPem = files.file("root.pem");
    // Written as PEM so that opensslVerify can use the root as its trust anchor.
    root.writeCertPem(rootPem);
    hsm.createToken(card);
    hsm.createToken(slashCard);
    // Keys 01 to 03 share one card; the key on slashCard has a '/' in its id.
    rsa2048 = makeKey(*this, card, "01", "Rossi", 2048);
    rsa4096 = makeKey(*this, card, "02", "Bianchi", 4096);
    second = makeKey(*this, card, "03", "Verdi", 2048);
    slashKey = makeKey(*this, slashCard, "a/b", "Neri", 2048);
}

Cards& cards() {
    // A function-local static: built once, on first use, and shared by every test, so the keys
    // (4096 bits among them) are generated only once.
    static Cards world;
    return world;
}

SigningTest::SigningTest() { setenv("USERPROFILE", user.path().c_str(), 1); }

SigningTest::~SigningTest() { stop(); }

void SigningTest::start(const testkit::pkcs11::FaultModule* fault) {
    // Stopping first lets a test call start() again, for example with a fault module, without
    // leaving the earlier engine running.
    stop();
    const std::string root = dir.file("root");
    if (fault != nullptr) {
        testkit::pkcs11::writeTokenList(root, {{"Fault", fault->path()}});
    } else {
        testkit::pkcs11::writeTokenList(root, {{"SoftHSM", testkit::pkcs11::kSoftHsmModule}});
    }
    TOLM_SETTINGS settings = testkit::pkcs11::settingsFor(root);
    // ASSERT_EQ returns from this void function on failure, so started stays false and stop() will
    // not call Tolm_Terminate.
    ASSERT_EQ(Tolm_Initialize(0, 0, 0, &settings), TOLM_OK);
    started = true;
}

void SigningTest::stop() {
    if (started) Tolm_Terminate();
    started = false;
}

namespace {

// A Call with no key uses rsa2048.
const CardKey& keyOf(const Call& call) { return call.key != nullptr ? *call.key : cards().rsa2048; }

// An unset PIN means the right PIN of the key's token; a set one, even a wrong one, is passed as
// given.
std::string pinOf(const Call& call) { return call.pin ? *call.pin : keyOf(call).token->pin; }

}  // namespace

int SigningTest::sign(const Call& call) const {
    const CardKey& key = keyOf(call);
    return Tolm_SignDocument(key.slot.c_str(), call.tokenIndex.c_str(), key.keyId.c_str(), call.input.c_str(),
                             call.output.c_str(), pinOf(call).c_str(), nullptr, call.digest, nullptr, nullptr,
                             nullptr);
}

int SigningTest::resign(const Call& call) const {
    const CardKey& key = keyOf(call);
    return Tolm_ReSignDocument(key.slot.c_str(), call.tokenIndex.c_str(), key.keyId.c_str(), call.input.c_str(),
                               call.output.c_str(), pinOf(call).c_str(), nullptr, call.digest, nullptr, nullptr,
                               nullptr);
}

int SigningTest::counterSign(const Call& call, int target, std::vector<TOLM_SIGNER>* records, int capacity) const {
    // The buffer always has at least one element, even when capacity is 0 or negative, but the
    // engine is passed capacity unchanged.
    std::vector<TOLM_SIGNER> own(static_cast<size_t>(capacity > 0 ? capacity : 1));
    if (records == nullptr) records = &own;
    // A caller's vector is resized to the same size and zeroed, so no earlier records are read
    // back.
    records->assign(own.size(), TOLM_SIGNER{});
    const CardKey& key = keyOf(call);
    return Tolm_CounterSignDocument(key.slot.c_str(), call.tokenIndex.c_str(), key.keyId.c_str(),
                                    call.input.c_str(), call.output.c_str(), 0, capacity, records->data(), target,
                                    pinOf(call).c_str(), nullptr, call.digest, nullptr, nullptr, nullptr);
}

std::string SigningTest::file(const std::string& name, const std::string& bytes) const {
    std::string path = dir.file(name);
    testkit::writeFile(path, bytes);
    return path;
}

Verified verifyDocument(const std::string& envelopePath) {
    Verified outcome;
    // There is room for 50 records, matching the capacity passed to Tolm_VerifyDocument.
    outcome.records.resize(50);
    testkit::TempDir scratch;
    const std::string content = scratch.file("content");
    outcome.result = Tolm_VerifyDocument(nullptr, envelopePath.c_str(), content.c_str(), nullptr, nullptr, nullptr,
                                         nullptr, nullptr, nullptr, nullptr, nullptr, 50, 0, outcome.records.data());
    // The content file lives in scratch and is read before scratch goes out of scope.
    if (testkit::fileExists(content)) outcome.content = testkit::readFile(content);
    // A non-negative result is the record count, so the vector is trimmed to it; on a negative
    // result the 50 blank records are kept.
    if (outcome.result >= 0) outcome.records.resize(static_cast<size_t>(outcome.result));
    return outcome;
}

testkit::ProgramResult opensslVerify(const std::string& envelopePath, bool cades, const std::string& contentFile) {
    return testkit::cms::opensslVerify(envelopePath, {cards().rootPem, cades, contentFile});
}

halvard::PKCS7Ptr readEnvelope(const std::string& path) {
    const std::string der = testkit::readFile(path);
    const unsigned char* cursor = reinterpret_cast<const unsigned char*>(der.data());
    // The file must hold a DER (or BER) envelope; PEM or garbage throws.
    halvard::PKCS7Ptr envelope(d2i_PKCS7(nullptr, &cursor, static_cast<long>(der.size())));
    if (!envelope) throw std::runtime_error("not an envelope: " + path);
    return envelope;
}

std::vector<PKCS7_SIGNER_INFO*> signerInfos(PKCS7* envelope) {
    std::vector<PKCS7_SIGNER_INFO*> infos;
    STACK_OF(PKCS7_SIGNER_INFO)* stack = PKCS7_get_signer_info(envelope);
    for (int i = 0; i < sk_PKCS7_SIGNER_INFO_num(stack); ++i) infos.push_back(sk_PKCS7_SIGNER_INFO_value(stack, i));
    return infos;
}

// Matches by issuer and serial only, so a signer named by subject key identifier gives nullptr.
PKCS7_SIGNER_INFO* signerOf(PKCS7* envelope, const Credential& cert) {
    for (PKCS7_SIGNER_INFO* info : signerInfos(envelope)) {
        if (X509_NAME_cmp(info->issuer_and_serial->issuer, X509_get_issuer_name(cert.cert())) == 0 &&
            ASN1_INTEGER_cmp(info->issuer_and_serial->serial, X509_get0_serialNumber(cert.cert())) == 0)
            return info;
    }
    return nullptr;
}

int certificateCount(PKCS7* envelope, const Credential& cert) {
    int count = 0;
    // Read directly as signed data; the count includes only exact matches of the given
    // certificate.
    STACK_OF(X509)* certs = envelope->d.sign->cert;
    for (int i = 0; i < sk_X509_num(certs); ++i) count += X509_cmp(sk_X509_value(certs, i), cert.cert()) == 0;
    return count;
}

int counterSignatureCount(PKCS7_SIGNER_INFO* signer) {
    int count = 0;
    for (int i = 0; i < X509at_get_attr_count(signer->unauth_attr); ++i) {
        X509_ATTRIBUTE* attribute = X509at_get_attr(signer->unauth_attr, i);
        // Counts countersignature attributes and not the values in each one's set, so one
        // attribute holding two counter-signers counts once.
        count += OBJ_obj2nid(X509_ATTRIBUTE_get0_object(attribute)) == NID_pkcs9_countersignature;
    }
    return count;
}

}  // namespace signingtest
