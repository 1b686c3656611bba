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
// must fail the test loudly.
#pragma once

#include <p11-kit/pkcs11.h>

#include <string>
#include <vector>

#include "temp_dir.h"

namespace testkit::pkcs11 {

// Debian's SoftHSM2 module.
constexpr const char* kSoftHsmModule = "/usr/lib/softhsm/libsofthsm2.so";

// A token as a test knows it.
struct Token {
    std::string label;
    std::string pin = "12345678";
    std::string soPin = "87654321";
};

class SoftHsm {
public:
    SoftHsm();
    ~SoftHsm();
    SoftHsm(const SoftHsm&) = delete;
    SoftHsm& operator=(const SoftHsm&) = delete;

    // The store's folder: tokens, configuration, scratch files.
    const std::string& folder() const { return dir_.path(); }

    // Initialises the free slot as token (label, PIN, SO PIN); its slot id.
    CK_SLOT_ID createToken(const Token& token);
    // The slot of the initialised token with this label.
    CK_SLOT_ID slotOf(const std::string& label) const;
    // Its slot index: the position of that slot in the module's list of all
    // slots (with or without a token), as the older token layer counts.
    int slotIndexOf(const std::string& label) const;

    // An RSA key pair made on the token, both halves with CKA_ID id (raw
    // bytes) and CKA_LABEL label.
    void generateRsaKey(const Token& token, const std::string& id, const std::string& label, int bits = 2048) const;
    // A DER certificate stored as a token object with CKA_ID id.
    void importCertificate(const Token& token, const std::string& id, const std::string& label,
                           const std::string& der) const;
    // A DER private key (PKCS#1 or PKCS#8) stored with CKA_ID id.
    void importPrivateKey(const Token& token, const std::string& id, const std::string& label,
                          const std::string& der) const;

    // pkcs11-tool on SoftHSM2 logged in to token, with further arguments; its
    // output. For what the helpers above do not cover.
    std::string pkcs11Tool(const Token& token, const std::vector<std::string>& args) const;

private:
    void importObject(const Token& token, const std::string& type, const std::string& id, const std::string& label,
                      const std::string& der) const;

    TempDir dir_;
    bool hadConf_ = false;
    std::string previousConf_;
};

// Raw bytes as the lower-case hex text pkcs11-tool takes for --id.
std::string hexText(const std::string& bytes);

// Whether a shared library of this path (or the same file under another
// name) is mapped into the process now.
bool isLoaded(const std::string& path);

}  // namespace testkit::pkcs11
