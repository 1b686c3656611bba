/*
 * Builds the shared world for the signing window tests: each fixture creates a test root and
 * writes its PEM, creates two SoftHSM tokens holding three keys with certificates issued by that
 * root, starts from a test installation, and blanks every setting the operations read. install
 * rewrites the installation's token list and restarts the library, so configureCard must be called
 * after it: configureCard finds the library's listing record by token label and module name and
 * stores its serial, slot, token index and the key id. The destructor, install and forgetEngine
 * each stop the library and drop its settings block. WatchedPrompts counts boxes raised while the
 * busy notice shows or their owner is disabled.
 */
#include "signing_world.h"

#include <wx/busyinfo.h>
#include <wx/image.h>
#include <wx/stattext.h>

#include <functional>
#include <vector>

#include "builtin_images.h"
#include "busy_scope.h"
#include "configured_cert.h"
#include "engine_bridge.h"
#include "ostrova.h"
#include "text_conversion.h"

namespace desktoptest {
namespace {

// Depth-first over the window tree: true as soon as any static text carries the busy text as its
// label.
bool holdsNotice(wxWindow* window) {
    if (auto* text = dynamic_cast<wxStaticText*>(window); text != nullptr && text->GetLabel() == desktop::kBusyText)
        return true;
    for (wxWindow* child : window->GetChildren())
        if (holdsNotice(child)) return true;
    return false;
}

// Common name "<surname> Mario".
testkit::CertSpec spec(const std::string& name, unsigned keyUsage) {
    testkit::CertSpec s = testkit::signerSpec("Mario", name, "RSSMRA80A01H501U");
    s.keyUsage = keyUsage;
    return s;
}

const char* const kSaveTitle = "Salva Busta Firmata.";
const char* const kSaveWildcard = "File firmati digitalmente (*.p7m)|*.p7m";

// Everything before the last slash, for example "/t/a/x.p7m" gives "/t/a"; with no slash, rfind
// yields npos and the whole path is returned.
std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

}  // namespace

// The save dialog expected for proposed: the fixed title, the proposed file's folder, the p7m
// wildcard and the proposed file, answered with answer.
testkit::ScriptedSavePath saveAs(const std::string& proposed, const std::string& answer) {
    return {{kSaveTitle, FromUtf8(folderOf(proposed).c_str()), kSaveWildcard, FromUtf8(proposed.c_str())},
            false,
            FromUtf8(answer.c_str())};
}

testkit::ScriptedBox replace(const std::string& path) {
    return {FromUtf8(path.c_str()) + FromUtf8(" esiste gi\xC3\xA0.\nSostituirlo?"), kSaveTitle,
            wxYES_NO | wxICON_WARNING, wxYES};
}

bool busyNoticeShown() {
    for (wxWindow* window : wxTopLevelWindows)
        if (window->IsShown() && holdsNotice(window)) return true;
    return false;
}

int WatchedPrompts::MessageBox(const wxString& text, const wxString& caption, long style, wxWindow* parent) {
    // Counted before the box is answered, while the notice and the owner's state are still those
    // the box came up under; the scripted answer is then returned unchanged.
    if (busyNoticeShown() || (parent != nullptr && !parent->IsEnabled())) ++boxesUnderNotice;
    return testkit::ScriptedPrompts::MessageBox(text, caption, style, parent);
}

SigningWorld::SigningWorld() {
    // The PNG handler is added only if none is registered, since each fixture runs this.
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
    InitBitmaps();
    // Stops any library a previous test left running before the new installation and its token
    // list exist.
    forgetEngine();
    testkit::DesktopInstallation::Options options;
    options.roots = {&root};
    installation = std::make_unique<testkit::DesktopInstallation>(options);
    rootPem = dir.file("root.pem");
    root.writeCertPem(rootPem);
    hsm.createToken(cardA);
    hsm.createToken(cardB);
    signerA = {&cardA, "firma-a",
               testkit::cms::addCardIdentity(hsm, cardA, "firma-a", root, spec("Rossi", testkit::kNonRepudiation))};
    authA = {&cardA, "auth-a",
             testkit::cms::addCardIdentity(hsm, cardA, "auth-a", root, spec("Bianchi", testkit::kDigitalSignature))};
    signerB = {&cardB, "firma-b",
               testkit::cms::addCardIdentity(hsm, cardB, "firma-b", root, spec("Verdi", testkit::kNonRepudiation))};
    Ostrova& app = desktop::app();
    EXPECT_TRUE(app.LoadLanguages(FromUtf8((installation->root() + "lib/languages.xml").c_str())));
    app.ReadHomeDir();
    EXPECT_EQ(app.ReadEngineSettings(), 0);
    // Every setting the operations read starts empty, so nothing carries over from an earlier
    // test.
    for (auto set : {&Ostrova::SetSlot, &Ostrova::SetToken, &Ostrova::SetSerial, &Ostrova::SetCert, &Ostrova::SetModule,
                     &Ostrova::SetSaveMode, &Ostrova::SetSaveDir, &Ostrova::SetServerAS, &Ostrova::SetServerAS2,
                     &Ostrova::SetUserNameAS, &Ostrova::SetUserDomainAS, &Ostrova::SetCachedPassword,
                     &Ostrova::SetCachedPasswordUser})
        (app.*set)(wxString());
}

SigningWorld::~SigningWorld() {
    desktop::useCoinFlip(nullptr);
    forgetEngine();
}

void SigningWorld::install(const std::vector<testkit::pkcs11::TokenEntry>& tokens) {
    installation->writeTokenList(tokens);
    forgetEngine();
    // The library is started afresh on the new list; a nonzero return fails the test.
    EXPECT_EQ(StartEngine(), 0);
}

void SigningWorld::forgetEngine() {
    StopEngine();
    delete engineSettingsBlock;
    engineSettingsBlock = nullptr;
}

void SigningWorld::configureCard(const testkit::pkcs11::Token& token, const std::string& keyId, const wxString& module,
                                 const char* slot, const char* tokenIndex) {
    // Up to 50 card records; Tolm_ListCards gets the address of the array pointer and returns how
    // many it filled.
    std::vector<TOLM_CARD> cards(50);
    TOLM_CARD* array = cards.data();
    int count;
    {
        desktop::LibraryCall call;
        count = Tolm_ListCards(&array);
    }
    Ostrova& app = desktop::app();
    for (int i = 0; i < count; ++i) {
        // The listing's label is trimmed on its right before comparing, so a padded label still
        // matches the token's own label.
        if (FromLocalField(cards[i].TokenLabel).Trim(true) != FromUtf8(token.label.c_str()) ||
            FromLocalField(cards[i].ModuleName) != module)
            continue;
        app.SetSerial(FromLocalField(cards[i].TokenSerial));
        app.SetModule(module);
        // A given slot or token index is stored in place of the record's, which lets a test store
        // values that no longer match the listing.
        app.SetSlot(slot != nullptr ? wxString(slot) : FromLocalField(cards[i].SlotId));
        app.SetToken(tokenIndex != nullptr ? wxString(tokenIndex) : FromLocalField(cards[i].TokenIndex));
        app.SetCert(FromUtf8(keyId.c_str()));
        return;
    }
    // No matching record fails the test but lets it go on, with the settings as they were.
    ADD_FAILURE() << "no card " << token.label;
}

void SigningWorld::configureRemoteAccount(const std::string& url, const std::string& certificate,
                                          const std::string& password) {
    Ostrova& app = desktop::app();
    const wxString service = FromUtf8(url.c_str());
    app.SetServerAS(service);
    app.SetServerAS2(service);
    app.SetUserNameAS("tester");
    // The account's user name is stored as Slot and the service address as Token.
    app.SetSlot("tester");
    app.SetToken(service);
    app.SetCert(FromUtf8(certificate.c_str()));
    app.SetCachedPassword(FromUtf8(password.c_str()));
    app.SetCachedPasswordUser("tester");
}

void SigningWorld::reloadSettings() {
    Ostrova& app = desktop::app();
    for (auto set :
         {&Ostrova::SetSlot, &Ostrova::SetToken, &Ostrova::SetSerial, &Ostrova::SetCert, &Ostrova::SetModule})
        (app.*set)("stale");
    app.LoadSettings();
}

std::string SigningWorld::file(const std::string& name, const std::string& bytes) const {
    const std::string path = dir.file(name);
    testkit::writeFile(path, bytes);
    return path;
}

}  // namespace desktoptest
