// CMS_Decode through a card key: envelopes written by openssl cms and by
// CMS_Encode, decrypted with the key unwrap on a SoftHSM2 token (reached
// through the test module, which counts sessions and logins).
#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "capture_stdout.h"
#include "engine_fixture.h"
#include "fault_module_kit.h"
#include "halvard.h"
#include "pki_kit.h"
#include "recipient_slots.h"
#include "run_program.h"
#include "softhsm.h"
#include "temp_dir.h"

namespace cmstest {
namespace {

using testkit::pkcs11::FaultModule;
using testkit::pkcs11::SoftHsm;
using testkit::pkcs11::StartedEngine;
using testkit::pkcs11::Token;

// Returns the DER SubjectPublicKeyInfo of a key, or throws when encoding fails.
std::string publicKeyDer(EVP_PKEY* key) {
    unsigned char* der = nullptr;
    // With der null, i2d_PUBKEY allocates the buffer itself. It is copied into the string and then
    // released with OPENSSL_free.
    const int length = i2d_PUBKEY(key, &der);
    if (length <= 0) throw std::runtime_error("i2d_PUBKEY");
    std::string bytes(reinterpret_cast<char*>(der), static_cast<size_t>(length));
    OPENSSL_free(der);
    return bytes;
}

// Each test gets a fresh temporary folder and SoftHSM2 token holding three keys. It also gets a
// test module wrapping that token and an install folder whose token list points the engine at that
// module.
class CmsDecode : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = testkit::makeRoot("Radice Decifratura");
        other_ = root_.issue(testkit::signerSpec("Altro", "Titolare", "TTLLTR70A01H501Z"));
        rsa2048_ = root_.issue(testkit::signerSpec("Carla", "Neri", "NRECRL80A41H501W"), testkit::newRsaKey(2048));
        rsa3072_ = root_.issue(testkit::signerSpec("Dario", "Gialli", "GLLDRA75B02F205V"), testkit::newRsaKey(3072));
        notOnCard_ = root_.issue(testkit::signerSpec("Elena", "Blu", "BLULNE81C41H501T"));
        // File names are numbered by how many came before, so certFiles_ indices 0 to 3 are, in
        // order, other_, rsa2048_, rsa3072_ and notOnCard_. The tests pick recipients by these
        // indices.
        for (auto* c : {&other_, &rsa2048_, &rsa3072_, &notOnCard_}) {
            const std::string name = "cert" + std::to_string(certFiles_.size());
            c->writeCertPem(dir_.file(name + ".pem"));
            c->writeKeyPem(dir_.file(name + ".key"));
            certFiles_.push_back(dir_.file(name + ".pem"));
        }
        hsm_.createToken(card_);
        // A certificate listed first that is no recipient, then the two keys
        // that can decrypt.
        putOnCard("00", other_);
        putOnCard("01", rsa2048_);
        putOnCard("02", rsa3072_);
        // CR LF, a NUL and high bytes, then 200000 generated bytes, so any text-mode conversion or
        // stop at a NUL would show in the comparison.
        content_ = "contenuto riservato\r\n";
        content_ += std::string("\0\x80\xFF\n", 4);
        // 13 is odd, so the bytes run through all 256 values in turn: for example, i = 20 gives
        // 260 & 0xFF = 4.
        for (int i = 0; i < 200000; ++i) content_ += static_cast<char>((i * 13) & 0xFF);
        testkit::writeFile(dir_.file("document.pdf"), content_);

        // The engine is only pointed at the token through this module, listed under "Carta" in
        // install_. That lets the tests count sessions and logins and inject failures.
        module_ = std::make_unique<FaultModule>(dir_.path(), "carta");
        testkit::pkcs11::writeTokenList(install_.path(), {{"Carta", module_->path()}});
    }

    // Stores a private key, its public key and its certificate on the card under one id, given to
    // pkcs11-tool in hex, which is what ties the three objects together.
    void putOnCard(const std::string& id, const testkit::Credential& who) {
        hsm_.importPrivateKey(card_, id, "chiave" + id, who.keyDer());
        testkit::writeFile(dir_.file("pub" + id + ".der"), publicKeyDer(who.key()));
        hsm_.pkcs11Tool(card_, {"--write-object", dir_.file("pub" + id + ".der"), "--type", "pubkey", "--id",
                                testkit::pkcs11::hexText(id), "--label", "chiave" + id});
        hsm_.importCertificate(card_, id, "cert" + id, who.certDer());
    }

    // openssl cms -encrypt in S/MIME form, with extra options (recipient ""
    // when the options name it).
    std::string opensslEnvelope(const std::string& name, const std::string& recipient,
                                std::vector<std::string> options = {}) {
        // The recipient certificate file goes last, after any extra options. It is left out when
        // the options already name it with -recip.
        std::vector<std::string> argv{
            "openssl", "cms",          "-encrypt", "-aes256", "-binary", "-in", dir_.file("document.pdf"),
            "-out",    dir_.file(name)};
        argv.insert(argv.end(), options.begin(), options.end());
        if (!recipient.empty()) argv.push_back(recipient);
        testkit::runProgramOrThrow(argv);
        return dir_.file(name);
    }

    // EXPECT rather than ASSERT, so a failed encode still returns the path and the decode that
    // follows reports the failure.
    std::string ourEnvelope(const std::string& name, const std::vector<std::string>& recipients) {
        EXPECT_EQ(encode(slotsOf(recipients), static_cast<int>(recipients.size()), dir_.file("document.pdf"),
                         dir_.file(name)),
                  TOLM_OK);
        return dir_.file(name);
    }

    // The default PIN is the one the card is used with throughout these tests.
    int decode(const std::string& envelope, const std::string& out, const char* pin = "12345678") {
        return CMS_Decode(envelope.c_str(), out.c_str(), pin);
    }

    // Every session opened must be closed and every login undone, whether the decode succeeded or
    // failed.
    void expectNoSessionLeft() {
        const auto counters = module_->counters();
        EXPECT_EQ(counters.openSessions, 0u);
        EXPECT_EQ(counters.loggedInSlots, 0u);
    }

    testkit::TempDir dir_;
    testkit::TempDir install_;
    SoftHsm hsm_;
    Token card_{"Carta"};
    std::unique_ptr<FaultModule> module_;
    testkit::Credential root_, other_, rsa2048_, rsa3072_, notOnCard_;
    std::vector<std::string> certFiles_;  // other, 2048, 3072, not on card
    std::string content_;
};

TEST_F(CmsDecode, EnvelopesOfOthersAndOursDecryptOnTheCard) {
    StartedEngine engine(install_.path());
    ASSERT_EQ(engine.result(), TOLM_OK);
    struct Case {
        const char* name;
        std::string envelope;
    };
    // Covers both recipient identifier forms (issuer and serial by default, subject key identifier
    // with -keyid). Recipient lists are built with the card key first, second, or alongside
    // another card key.
    const Case cases[] = {
        {"openssl, 2048-bit key", opensslEnvelope("o2048.p7m", certFiles_[1])},
        {"openssl, 3072-bit key", opensslEnvelope("o3072.p7m", certFiles_[2])},
        {"openssl, subject key identifier", opensslEnvelope("okeyid.p7m", certFiles_[2], {"-keyid"})},
        {"CMS_Encode, card key second recipient", ourEnvelope("ours.p7m", {certFiles_[3], certFiles_[1]})},
        {"CMS_Encode, two card keys", ourEnvelope("both.p7m", {certFiles_[2], certFiles_[1]})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir_.file("decrypted.pdf");
        // The output is pre-filled with "old", so a decode that wrote nothing cannot pass on a
        // leftover file.
        testkit::writeFile(out, "old");
        ASSERT_EQ(decode(c.envelope, out), TOLM_OK);
        EXPECT_EQ(testkit::readFile(out), content_);
        expectNoSessionLeft();
    }
    // The first matching certificate in card order is the one whose key
    // unwraps: one decryption on the card per call.
    EXPECT_EQ(module_->calls("C_Decrypt"), 5u);
}

// Each failure returns TOLM_CMS_DECODE_FAIL, leaves the output as it was and leaves no session
// open. Only the padding and OAEP cases write the decryption error message.
TEST_F(CmsDecode, FailuresGiveTheCodeAndNoOutput) {
    StartedEngine engine(install_.path());
    ASSERT_EQ(engine.result(), TOLM_OK);
    // A valid envelope for the 2048-bit card key, reused below with a bad PIN, bad output paths
    // and a failing card.
    const std::string good = opensslEnvelope("good.p7m", certFiles_[1]);

    // The last block's padding broken: the content decrypts up to it, then fails.
    testkit::runProgramOrThrow({"openssl", "cms", "-encrypt", "-aes256", "-binary", "-outform", "DER", "-in",
                                dir_.file("document.pdf"), "-out", dir_.file("bad.der"), certFiles_[1]});
    // The DER form is edited and then converted back to S/MIME, because the byte offset counts
    // from the end of the raw encrypted content.
    std::string der = testkit::readFile(dir_.file("bad.der"));
    der[der.size() - 17] ^= 0x80;  // last byte of the next-to-last block: flips the padding byte
    testkit::writeFile(dir_.file("bad.der"), der);
    testkit::runProgramOrThrow({"openssl", "cms", "-cmsout", "-inform", "DER", "-in", dir_.file("bad.der"), "-outform",
                                "SMIME", "-out", dir_.file("badpad.p7m")});
    // MIME headers followed by a body that is no CMS structure.
    testkit::writeFile(dir_.file("garbage.p7m"), "MIME-Version: 1.0\n\nnot an envelope\n");

    struct Case {
        const char* name;
        std::string envelope;
        const char* pin;
        bool decryptError;  // "Error Decrypting Data" on standard error
    };
    const Case cases[] = {
        // The key's session refuses the PIN before anything is decrypted.
        {"wrong PIN", good, "00000000", false},
        {"corrupted last block", dir_.file("badpad.p7m"), "12345678", true},
        // OAEP cannot be unwrapped with CKM_RSA_PKCS.
        {"OAEP key transport",
         opensslEnvelope("oaep.p7m", "", {"-recip", certFiles_[1], "-keyopt", "rsa_padding_mode:oaep"}), "12345678",
         true},
        {"no card certificate among the recipients", opensslEnvelope("none.p7m", certFiles_[3]), "12345678", false},
        {"not an envelope", dir_.file("garbage.p7m"), "12345678", false},
        {"input missing", dir_.file("missing.p7m"), "12345678", false},
    };
    const std::string out = dir_.file("decrypted.pdf");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::writeFile(out, "old");
        testkit::CaptureStderr err;
        EXPECT_EQ(decode(c.envelope, out, c.pin), TOLM_CMS_DECODE_FAIL);
        // Even when decryption fails only at the last block, no partial plaintext replaces the old
        // output.
        EXPECT_EQ(testkit::readFile(out), "old");
        // rfind with position 0 only matches at the start, so this tests whether the captured text
        // begins with the message.
        EXPECT_EQ(err.text().rfind("Error Decrypting Data\n", 0) == 0, c.decryptError) << err.text();
        expectNoSessionLeft();
    }
    {
        SCOPED_TRACE("output folder missing");
        // The output cannot be created, and the call must still fail cleanly.
        EXPECT_EQ(decode(good, dir_.file("no/such/out.pdf")), TOLM_CMS_DECODE_FAIL);
    }
    {
        SCOPED_TRACE("output is the input");
        const std::string before = testkit::readFile(good);
        // Decoding onto its own input must fail without touching the envelope.
        EXPECT_EQ(decode(good, good), TOLM_CMS_DECODE_FAIL);
        EXPECT_EQ(testkit::readFile(good), before);
    }
    {
        SCOPED_TRACE("the card refuses the decryption");
        // From here on the module answers every C_Decrypt with CKR_DEVICE_ERROR. No later decode
        // in this test depends on it.
        module_->failWith("C_Decrypt", CKR_DEVICE_ERROR);
        testkit::CaptureStderr err;
        EXPECT_EQ(decode(good, out), TOLM_CMS_DECODE_FAIL);
        EXPECT_EQ(testkit::readFile(out), "old");
        expectNoSessionLeft();
    }
    // Nothing left beside the output (no temporary files).
    EXPECT_EQ(testkit::runProgramOrThrow({"sh", "-c", "ls " + dir_.path() + " | grep -c '^decrypted' || true"}), "1\n");
}

// Covers decoding before the engine is started, with no card present, with a null PIN and with a
// null input path.
TEST_F(CmsDecode, NeedsAStartedLibraryAndACard) {
    const std::string envelope = opensslEnvelope("env.p7m", certFiles_[1]);
    const std::string out = dir_.file("decrypted.pdf");
    // No engine has been started yet, so the decode fails and no output file is created.
    EXPECT_EQ(decode(envelope, out), TOLM_CMS_DECODE_FAIL);
    EXPECT_FALSE(testkit::fileExists(out));

    // Started, but the only module shows no card.
    module_->rewriteToken("*", "manufacturer", "N/A");
    // The module's token is rewritten before the engine starts, so the engine starts but finds no
    // card to decrypt with.
    StartedEngine engine(install_.path());
    ASSERT_EQ(engine.result(), TOLM_OK);
    EXPECT_EQ(decode(envelope, out), TOLM_CMS_DECODE_FAIL);
    EXPECT_FALSE(testkit::fileExists(out));
    // A null PIN and a null input path give the same failure code.
    EXPECT_EQ(decode(envelope, out, nullptr), TOLM_CMS_DECODE_FAIL);
    EXPECT_EQ(CMS_Decode(nullptr, out.c_str(), "12345678"), TOLM_CMS_DECODE_FAIL);
}

}  // namespace
}  // namespace cmstest
