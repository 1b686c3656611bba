// The world of the chooser and signing-operation window tests: a test root
// that the installation's root database trusts, two SoftHSM2 cards with
// signing keys made on them, the application's settings reset for each test,
// and the prompt fake's view of the busy notice when a box comes up.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cms_kit.h"
#include "desktop_installation.h"
#include "pki_kit.h"
#include "scripted_prompts.h"
#include "softhsm.h"
#include "temp_dir.h"

namespace desktoptest {

// A key on a card: its token, CKA_ID (printable, so the listing's NickName
// is the same text) and certificate.
struct CardKey {
    const testkit::pkcs11::Token* token;
    std::string keyId;
    testkit::Credential identity;
};

// Whether a busy notice ("Attendere Prego") is shown now.
bool busyNoticeShown();

// The signing operations' save chooser on proposed, answered with answer
// ("" cancelled).
testkit::ScriptedSavePath saveAs(const std::string& proposed, const std::string& answer);
// Their replace question on path, answered Yes.
testkit::ScriptedBox replace(const std::string& path);

// The fake that also records, for every box, whether the busy notice was
// still up and whether its owner was disabled.
class WatchedPrompts : public testkit::ScriptedPrompts {
public:
    using testkit::ScriptedPrompts::ScriptedPrompts;
    int MessageBox(const wxString& text, const wxString& caption, long style, wxWindow* parent) override;
    // Boxes shown while the notice was up or the owner disabled.
    int boxesUnderNotice = 0;
};

class SigningWorld : public ::testing::Test {
protected:
    SigningWorld();
    ~SigningWorld() override;

    // The token list, then the library started afresh on it, as start-up
    // leaves it.
    void install(const std::vector<testkit::pkcs11::TokenEntry>& tokens);
    static void forgetEngine();
    // The configured card: the record of token's label and module as the
    // library lists it now; Slot and Token as stored (given, or the record's).
    static void configureCard(const testkit::pkcs11::Token& token, const std::string& keyId, const wxString& module,
                              const char* slot = nullptr, const char* tokenIndex = nullptr);
    // The configured certificate: the remote account "tester" on the service
    // at url (both services), its password cached as typed in this process.
    static void configureRemoteAccount(const std::string& url, const std::string& certificate,
                                       const std::string& password);
    // The application's settings read back from "config.ini".
    void reloadSettings();
    // A file of the test folder with bytes; its path.
    std::string file(const std::string& name, const std::string& bytes = "content\n") const;

    testkit::pkcs11::SoftHsm hsm;
    testkit::Credential root = testkit::makeRoot("Radice Prova");
    std::unique_ptr<testkit::DesktopInstallation> installation;
    testkit::TempDir dir;
    std::string rootPem;
    const testkit::pkcs11::Token cardA{"CartaA", "12345678", "87654321"};
    const testkit::pkcs11::Token cardB{"CartaB", "11223344", "87654321"};
    CardKey signerA;  // non-repudiation only, on cardA
    CardKey authA;    // digital signature only, on cardA
    CardKey signerB;  // non-repudiation only, on cardB
};

}  // namespace desktoptest
