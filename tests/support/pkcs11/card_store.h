// One interface over the PKCS#11 implementations the tests run against
// (SoftHSM2, opencryptoki's soft token), so that a card test is written once
// as a table over modules:
//
//   class Cards : public ::testing::TestWithParam<CardStoreKind> {};
//   TEST_P(Cards, Signs) {
//       auto store = openCardStore(GetParam());
//       if (!store->skipReason().empty()) GTEST_SKIP() << store->skipReason();
//       ...
//   }
//   INSTANTIATE_TEST_SUITE_P(Modules, Cards, ::testing::ValuesIn(cardStoreKinds()), CardStoreKindName());
//
// A further implementation is one more CardStoreKind, one more row in
// cardStoreKinds() and a class deriving from CardStore. Where the modules
// differ in ways a test must know, CardQuirks says so.
//
// Every failure throws std::runtime_error: a fixture that cannot be built
// must fail the test loudly.
#pragma once

#include <p11-kit/pkcs11.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace testkit::pkcs11 {

// A token as a test knows it.
struct Token {
    std::string label;
    std::string pin = "12345678";
    std::string soPin = "87654321";
};

// What differs between the implementations and shows in a test. Each field
// is checked against the real module by the kit's own test.
struct CardQuirks {
    // Tokens one store holds (0: as many as asked).
    int maxTokens = 0;
    // An uninitialised slot listed beside the tokens.
    bool extraFreeSlot = false;
    // CKA_ALWAYS_AUTHENTICATE is enforced and C_Login(CKU_CONTEXT_SPECIFIC)
    // accepted; else the flag is stored, ignored, and that login refused.
    bool contextSpecificLogin = false;
    // CKM_SHA256_RSA_PKCS offered; else sign a DigestInfo with CKM_RSA_PKCS.
    bool sha256RsaPkcs = false;
    // Wrong user PINs in a row until CKR_PIN_LOCKED (0: never locks).
    int wrongPinsToLock = 0;
};

class CardStore {
public:
    virtual ~CardStore() = default;

    // Empty when the store is usable; else why not (tests GTEST_SKIP() with
    // it). Every other call on a store that must be skipped throws.
    virtual std::string skipReason() const { return {}; }

    // "SoftHSM2", "opencryptoki": also the test names of the rows.
    virtual std::string name() const = 0;
    // The PKCS#11 module the library under test loads.
    virtual std::string modulePath() const = 0;
    virtual CardQuirks quirks() const = 0;

    // Initialises a token (label, PIN, SO PIN); its slot id.
    virtual CK_SLOT_ID createToken(const Token& token) = 0;
    // The slot of the initialised token with this label.
    virtual CK_SLOT_ID slotOf(const std::string& label) const = 0;
    // Its slot index: the position of that slot in the module's list of all
    // slots (with or without a token), as the older token layer counts.
    virtual int slotIndexOf(const std::string& label) const = 0;

    // pkcs11-tool on the module logged in to token, with further arguments;
    // its output. For what the helpers below do not cover.
    virtual std::string pkcs11Tool(const Token& token, const std::vector<std::string>& args) const = 0;

    // An RSA key pair made on the token, both halves with CKA_ID id (raw
    // bytes) and CKA_LABEL label; alwaysAuthenticate sets
    // CKA_ALWAYS_AUTHENTICATE on the private half.
    void generateRsaKey(const Token& token, const std::string& id, const std::string& label, int bits = 2048,
                        bool alwaysAuthenticate = false) const;
    // A DER certificate stored as a token object with CKA_ID id.
    void importCertificate(const Token& token, const std::string& id, const std::string& label,
                           const std::string& der) const;
    // A DER private key (PKCS#1 or PKCS#8) stored with CKA_ID id.
    void importPrivateKey(const Token& token, const std::string& id, const std::string& label, const std::string& der,
                          bool alwaysAuthenticate = false) const;

private:
    void importObject(const Token& token, const std::vector<std::string>& options, const std::string& der) const;
};

// The implementations, one a row.
enum class CardStoreKind { SoftHsm2, OpenCryptoki };
std::vector<CardStoreKind> cardStoreKinds();
// A fresh store of that kind, for the life of the object.
std::unique_ptr<CardStore> openCardStore(CardStoreKind kind);
// "SoftHSM2", "opencryptoki".
std::string cardStoreName(CardStoreKind kind);
// The same, for GoogleTest's messages about a row.
std::ostream& operator<<(std::ostream& out, CardStoreKind kind);

// The test-name generator of INSTANTIATE_TEST_SUITE_P over cardStoreKinds()
// (a template, so the kit needs no GoogleTest of its own).
struct CardStoreKindName {
    template <class ParamInfo>
    std::string operator()(const ParamInfo& info) const {
        return cardStoreName(info.param);
    }
};

// Raw bytes as the lower-case hex text pkcs11-tool takes for --id.
std::string hexText(const std::string& bytes);

}  // namespace testkit::pkcs11
