// The signing tests' world: one SoftHSM2 store for the whole test program
// with its cards made once (a 4096-bit key made on a token takes seconds),
// a started engine per test over SoftHSM2 or a fault-injecting copy, and the
// readers that check what was written.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cms_kit.h"
#include "engine_fixture.h"
#include "fault_module_kit.h"
#include "halvard.h"
#include "pki_kit.h"
#include "softhsm.h"
#include "temp_dir.h"

namespace signingtest {

using testkit::Credential;
using testkit::pkcs11::Token;

// A signer on a card: the token, the key id and its certificate.
struct CardKey {
    const Token* token = nullptr;
    std::string keyId;
    Credential identity;
    std::string slot;  // slot id text, as TOLM_CARD carries it
};

struct Cards {
    Cards();
    testkit::pkcs11::SoftHsm hsm;
    testkit::TempDir files;
    Credential root;
    std::string rootPem;  // the CA file for openssl cms -verify
    Token card{"Firma", "12345678", "87654321"};
    Token slashCard{"Barre", "12/34/56", "87654321"};  // a PIN holding "/"
    CardKey rsa2048;
    CardKey rsa4096;
    CardKey second;    // another 2048-bit signer on the same card
    CardKey slashKey;  // key id "a/b" on slashCard
};
// Made at first use, kept until the program ends.
Cards& cards();

// The arguments of one signing call; the defaults sign with rsa2048 and
// SHA-256 on token index "0".
struct Call {
    Call(const CardKey* key, std::string input, std::string output, int digest = 1)
        : key(key), input(std::move(input)), output(std::move(output)), digest(digest) {}
    const CardKey* key;
    std::string input;
    std::string output;
    int digest;
    std::optional<std::string> pin;  // the key's token PIN when absent
    std::string tokenIndex = "0";
};

class SigningTest : public ::testing::Test {
protected:
    SigningTest();
    ~SigningTest() override;

    // Starts the engine over SoftHSM2, or over the fault module when given.
    void start(const testkit::pkcs11::FaultModule* fault = nullptr);
    void stop();
    void startIf(bool wanted) { wanted ? start() : stop(); }
    testkit::pkcs11::FaultModule faultModule(const std::string& name) const {
        return testkit::pkcs11::FaultModule(dir.path(), name);
    }

    int sign(const Call& call) const;
    int resign(const Call& call) const;
    int counterSign(const Call& call, int target, std::vector<TOLM_SIGNER>* records = nullptr, int capacity = 50) const;

    // A file with bytes in the test folder; its path.
    std::string file(const std::string& name, const std::string& bytes = "") const;

    const Cards& world = cards();
    testkit::TempDir dir;
    testkit::TempDir user;
    bool started = false;
};

// Tolm_VerifyDocument into 50 records; *content receives the extracted
// content. The result, or the records written.
struct Verified {
    int result;
    std::vector<TOLM_SIGNER> records;
    std::string content;
};
Verified verifyDocument(const std::string& envelopePath);

// openssl cms -verify against the cards' root, with -cades for SHA-256.
testkit::ProgramResult opensslVerify(const std::string& envelopePath, bool cades, const std::string& contentFile = "");

// The envelope at path (DER).
halvard::PKCS7Ptr readEnvelope(const std::string& path);
// The signer info whose issuer and serial are those of cert, or NULL.
PKCS7_SIGNER_INFO* signerOf(PKCS7* envelope, const Credential& cert);
// The certificates of the envelope whose DER equals cert's.
int certificateCount(PKCS7* envelope, const Credential& cert);
// The countersignature attributes among the unsigned attributes.
int counterSignatureCount(PKCS7_SIGNER_INFO* signer);

}  // namespace signingtest
