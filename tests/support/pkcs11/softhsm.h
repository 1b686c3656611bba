// A private SoftHSM2 token store for one test: a temporary folder with its
// own configuration, named to SoftHSM2 through SOFTHSM2_CONF for the life of
// the object (one store at a time per process). Tokens are set up with
// Debian's softhsm2-util and opensc's pkcs11-tool in child processes, so the
// test process itself never holds SoftHSM2 unless the library under test
// loads it.
//
// SoftHSM2 always shows one extra uninitialised slot and numbers its slots at
// random: find a token by its label (slotOf), never by position.
//
// Every failure throws std::runtime_error: a fixture that cannot be built
// must fail the test loudly. It is one of the card stores of card_store.h.
#pragma once

#include <p11-kit/pkcs11.h>

#include <string>
#include <vector>

#include "card_store.h"
#include "temp_dir.h"

namespace testkit::pkcs11 {

// Debian's SoftHSM2 module.
constexpr const char* kSoftHsmModule = "/usr/lib/softhsm/libsofthsm2.so";

class SoftHsm : public CardStore {
public:
    SoftHsm();
    ~SoftHsm() override;
    SoftHsm(const SoftHsm&) = delete;
    SoftHsm& operator=(const SoftHsm&) = delete;

    // The store's folder: tokens, configuration, scratch files.
    const std::string& folder() const { return dir_.path(); }

    std::string name() const override;
    std::string modulePath() const override { return kSoftHsmModule; }
    CardQuirks quirks() const override;

    // Initialises the free slot as token (label, PIN, SO PIN); its slot id.
    // As many tokens as asked, each in a slot of its own.
    CK_SLOT_ID createToken(const Token& token) override;
    CK_SLOT_ID slotOf(const std::string& label) const override;
    int slotIndexOf(const std::string& label) const override;

    // Keys and certificates: generateRsaKey, importCertificate and
    // importPrivateKey of CardStore.

    // pkcs11-tool on SoftHSM2 logged in to token, with further arguments; its
    // output. For what the helpers do not cover.
    std::string pkcs11Tool(const Token& token, const std::vector<std::string>& args) const override;

private:
    TempDir dir_;
    bool hadConf_ = false;
    std::string previousConf_;
};

// Whether a shared library of this path (or the same file under another
// name) is mapped into the process now.
bool isLoaded(const std::string& path);

}  // namespace testkit::pkcs11
