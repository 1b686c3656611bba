// Debian's opencryptoki soft token as a card store, beside SoftHSM2: a second
// real PKCS#11 implementation with quirks of its own (see CardQuirks).
//
// Its token store is machine-wide (/var/lib/opencryptoki) and needs the
// daemon pkcsslotd, so for the life of the object the store
// - holds a machine-wide lock (flock on kOpenCryptokiLock): two test
//   processes never use the token at once; a second one waits up to
//   five minutes, then throws;
// - starts pkcsslotd when it is not running, and stops it at the end (also
//   at exit) only if it started it;
// - saves the token store and the token's shared memory, wipes them to the
//   factory state, and puts back exactly what it saved at the end.
//
// There is one soft token (slot id 3): one createToken per store. Tokens are
// set up with pkcsconf and pkcs11-tool in child processes, so the test
// process holds no opencryptoki until the library under test loads it;
// create the token before that load.
//
// All of this needs root. Otherwise skipReason() says so and every other
// call throws. Any other failure throws std::runtime_error with the
// command's output.
#pragma once

#include <p11-kit/pkcs11.h>

#include <memory>
#include <string>
#include <vector>

#include "card_store.h"

namespace testkit::pkcs11 {

// The lock file every OpenCryptoki store takes.
constexpr const char* kOpenCryptokiLock = "/run/lock/ostrova-opencryptoki.lock";
// The soft token's slot id (libpkcs11_sw.so in /etc/opencryptoki/opencryptoki.conf).
constexpr CK_SLOT_ID kOpenCryptokiSoftSlot = 3;
// The SO PIN of a token initialised from the factory state.
constexpr const char* kOpenCryptokiFactorySoPin = "87654321";

// The module of the installed package (/usr/lib/<multiarch>/pkcs11/); empty
// when there is none.
std::string openCryptokiModule();

// Whether a pkcsslotd serves clients now: the one /run/pkcsslotd.pid names
// runs and its socket is there.
bool openCryptokiDaemonRunning();

class OpenCryptoki : public CardStore {
public:
    OpenCryptoki();
    ~OpenCryptoki() override;
    OpenCryptoki(const OpenCryptoki&) = delete;
    OpenCryptoki& operator=(const OpenCryptoki&) = delete;

    std::string skipReason() const override { return skipReason_; }
    std::string name() const override;
    std::string modulePath() const override;
    CardQuirks quirks() const override;

    // Initialises the soft token: label at most 32 bytes, PINs of 4 to 8.
    // An SO PIN other than the factory one is set with C_SetPIN (the factory
    // value cannot be set anew; kept, it leaves CKF_SO_PIN_TO_BE_CHANGED).
    CK_SLOT_ID createToken(const Token& token) override;
    CK_SLOT_ID slotOf(const std::string& label) const override;
    int slotIndexOf(const std::string& label) const override;
    std::string pkcs11Tool(const Token& token, const std::vector<std::string>& args) const override;

    // Whether this store started the daemon (and so stops it).
    bool startedDaemon() const;

private:
    struct State;
    void usable() const;
    std::string skipReason_;
    std::unique_ptr<State> state_;
};

}  // namespace testkit::pkcs11
