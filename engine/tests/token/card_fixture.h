// Card tests: the token of TokenTest reached through the test module (so
// that every test can count open sessions and logins), a root database that
// trusts one of two test roots, and objects put on the token directly for
// what pkcs11-tool will not write.
#pragma once

#include <p11-kit/pkcs11.h>

#include <string>
#include <vector>

#include "pki_kit.h"
#include "token_fixture.h"

namespace cardtest {

// A small PKI: signers under a root the database trusts and under one it
// does not know. Made once per process.
struct Pki {
    testkit::Credential trustedRoot;
    testkit::Credential untrustedRoot;
    testkit::Credential trustedSigner;    // CN "Rossi Mario"
    testkit::Credential untrustedSigner;  // CN "Bianchi Anna"
};
const Pki& pki();

class CardTest : public tokentest::TokenTest {
protected:
    CardTest();

    // The test module as the only module: token index "0".
    void startCarta();
    // SoftHSM2 first, the test module second: token index "1" for it.
    void startBoth();

    // The slot id text of a token of the store.
    std::string slotOf(const std::string& label) const { return std::to_string(hsm.slotOf(label)); }
    std::string slot() const { return slotOf(token.label); }
    // The test module's token index in the last start.
    const char* carta() const { return cartaIndex_; }
    const TOLM_MODULE& cartaModule() const;

    // The test module holds no session and no login now.
    void expectNoSession() const;

    // "<user>/.Ostrova" and "<root>/db/root.db.p7m" trusting pki().trustedRoot.
    // False when the build has no test signer (the caller skips).
    bool installRootDb() const;

    testkit::pkcs11::FaultModule fault;

private:
    const char* cartaIndex_ = "0";
};

// token::cardLogin with the card named by its texts as the exports read
// them (slot id first); pin NULL: no PIN.
int cardLogin(const char* slotId, const char* tokenIndex, const char* pin);

// A certificate object to create on a token: CKA_ID and CKA_VALUE as given
// (any bytes), CKA_SUBJECT a placeholder.
struct CertObject {
    std::string id;
    std::string value;
};

// Creates token objects through a loaded module, logged in as user, leaving
// no session behind. For what pkcs11-tool refuses: values that are no
// certificate, long key ids, dozens of objects in one go.
void createCertificates(const TOLM_MODULE& module, CK_SLOT_ID slot, const std::string& pin,
                        const std::vector<CertObject>& objects);

// True when every byte of the record is zero except the two revocation
// statuses, which say "not checked".
bool isClearedListedRecord(const TOLM_CERT& record);

}  // namespace cardtest
