// The options dialog under the harness's display with the real library: the
// fields' round trip through "config.ini" and the engine settings, the
// combo's and the save location's mappings, the refusal of values the save
// would not store as typed, and the folder chooser.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "desktop_installation.h"
#include "dialog_probes.h"
#include "engine_bridge.h"
#include "grown_size.h"
#include "halvard.h"
#include "options_dialog.h"
#include "ostrova.h"
#include "remote_service.h"
#include "scripted_prompts.h"
#include "temp_dir.h"
#include "text_conversion.h"
#include "tinyproxy.h"

namespace {

using desktoptest::ConfigDialog;
using testkit::ScriptedBox;

// Converts UTF-8 bytes to a wxString through FromUtf8, so the samples with two- and three-byte
// letters reach the controls as letters and not as single bytes.
wxString utf8(const std::string& text) { return FromUtf8(text.c_str()); }

// Each text field with its member and the engine-settings field it
// mirrors (none for the others).
struct Field {
    const char* name;
    // Pointer to the dialog's member control, so one loop can fill or read every text field of any
    // ConfigDialog.
    wxTextCtrl* ConfigDialog::*control;
    // The application's getter and setter for the same value; together with the control they let
    // each test cross the dialog-to-application boundary in both directions.
    wxString (Ostrova::*get)() const;
    void (Ostrova::*set)(const wxString&);
    const char* record;  // TOLM_SETTINGS field, nullptr when not a mirror
    const char* sample;  // UTF-8, within the caps
};

// Built once on first call and shared by every test; most samples hold non-ASCII letters so that
// the round trip also checks the encoding, while the two ports stay digits only.
const std::vector<Field>& fields() {
    static const std::vector<Field> all = {
        {"TsaUrl", &ConfigDialog::m_tsaUrl, &Ostrova::GetTsaUrl, &Ostrova::SetTsaUrl, "TolmTsaUrl",
         "http://tsa.example/\xC3\xA9"},
        {"TsaUser", &ConfigDialog::m_tsaUser, &Ostrova::GetTsaUser, &Ostrova::SetTsaUser, "TolmTsaUser",
         "utente\xE2\x82\xAC"},
        {"TsaPassword", &ConfigDialog::m_tsaPassword, &Ostrova::GetTsaPassword, &Ostrova::SetTsaPassword,
         "TolmTsaPassword", "p\xC3\xA0ss Tsa"},
        {"TsaPolicy", &ConfigDialog::m_tsaPolicy, &Ostrova::GetTsaPolicy, &Ostrova::SetTsaPolicy, "TolmTsaPolicy",
         "1.2.3.\xC3\xB9"},
        {"ServerAS", &ConfigDialog::m_serverAS, &Ostrova::GetServerAS, &Ostrova::SetServerAS, nullptr,
         "https://a.example/s\xC3\xA8?WSDL"},
        {"ServerAS2", &ConfigDialog::m_serverAS2, &Ostrova::GetServerAS2, &Ostrova::SetServerAS2, nullptr,
         "https://b.example/s\xC3\xB2?WSDL"},
        {"UserNameAS", &ConfigDialog::m_userNameAS, &Ostrova::GetUserNameAS, &Ostrova::SetUserNameAS, nullptr,
         "Nicol\xC3\xB2"},
        {"ProxyName", &ConfigDialog::m_proxyName, &Ostrova::GetProxyName, &Ostrova::SetProxyName, "TolmProxyName",
         "proxy.\xC3\xA9xample"},
        {"ProxyPort", &ConfigDialog::m_proxyPort, &Ostrova::GetProxyPort, &Ostrova::SetProxyPort, "TolmProxyPort",
         "3128"},
        {"ProxyUser", &ConfigDialog::m_proxyUser, &Ostrova::GetProxyUser, &Ostrova::SetProxyUser, "TolmProxyUser",
         "utente\xC3\xA0"},
        {"ProxyPassword", &ConfigDialog::m_proxyPassword, &Ostrova::GetProxyPassword, &Ostrova::SetProxyPassword,
         "TolmProxyPassword", "s\xC3\xA8gretoProxy"},
        {"Socks5Name", &ConfigDialog::m_socks5Name, &Ostrova::GetSocks5Name, &Ostrova::SetSocks5Name, "TolmSocks5Name",
         "socks.\xC3\xA9xample"},
        {"Socks5Port", &ConfigDialog::m_socks5Port, &Ostrova::GetSocks5Port, &Ostrova::SetSocks5Port, "TolmSocks5Port",
         "1080"},
        {"Socks5User", &ConfigDialog::m_socks5User, &Ostrova::GetSocks5User, &Ostrova::SetSocks5User, "TolmSocks5User",
         "s\xC3\xB9ser"},
        {"Socks5Password", &ConfigDialog::m_socks5Password, &Ostrova::GetSocks5Password, &Ostrova::SetSocks5Password,
         "TolmSocks5Password",
         "\xE2\x82\xAC"
         "SocksPwd"},
        {"SaveDir", &ConfigDialog::m_saveDir, &Ostrova::GetSaveDir, &Ostrova::SetSaveDir, nullptr,
         "/home/u/firmat\xC3\xAC"},
    };
    return all;
}

// The record field of a mirror, by its name.
std::string recordField(const TOLM_SETTINGS& s, const std::string& name) {
    // A record field's name as text, its character array and that array's size, so the lookup can
    // stop at the array's end.
    struct Named {
        const char* name;
        const char* field;
        size_t width;
    };
// Stringizing the member and taking its own array and sizeof keep each name, pointer and width
// tied to one member.
#define OSTROVA_FIELD(f) \
    { #f, s.f, sizeof s.f }
    const Named named[] = {
        OSTROVA_FIELD(TolmTsaUrl),     OSTROVA_FIELD(TolmTsaUser),       OSTROVA_FIELD(TolmTsaPassword),
        OSTROVA_FIELD(TolmTsaPolicy),  OSTROVA_FIELD(TolmProxyName),     OSTROVA_FIELD(TolmProxyPort),
        OSTROVA_FIELD(TolmProxyUser),  OSTROVA_FIELD(TolmProxyPassword), OSTROVA_FIELD(TolmSocks5Name),
        OSTROVA_FIELD(TolmSocks5Port), OSTROVA_FIELD(TolmSocks5User),    OSTROVA_FIELD(TolmSocks5Password)};
#undef OSTROVA_FIELD
    // strnlen is bounded by the array's width, so a field filled to its last byte with no
    // terminator still yields at most that many bytes.
    for (const Named& n : named)
        if (name == n.name) return std::string(n.field, strnlen(n.field, n.width));
    // An unknown name has to be reported here: the empty result alone would pass a check that
    // expects an empty field, as AnEmptiedTsaAddressIsStoredEmpty does.
    ADD_FAILURE() << name;
    return "";
}

// Reads the engine's stored settings back; the record is zero-initialised so that, if the read
// fails, every field compares as empty and the EXPECT records the failure.
TOLM_SETTINGS storedEngineSettings() {
    TOLM_SETTINGS settings{};
    EXPECT_EQ(Tolm_GetRegistry(&settings, nullptr), 0);
    return settings;
}

// The application's settings as start-up loads them for this installation;
// every value starts empty, whatever an earlier test left in the one
// application object.
class OptionsTest : public ::testing::Test {
protected:
    // Each test starts from freshly loaded settings of its own installation.
    OptionsTest() { load(); }
    // Calls Tolm_SetProxy with every argument null, stops the engine, then deletes the global
    // engineSettingsBlock and nulls it, so that the next test's load does not meet this test's
    // block.
    ~OptionsTest() override {
        Tolm_SetProxy(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        StopEngine();
        delete engineSettingsBlock;
        engineSettingsBlock = nullptr;
    }
    // Clears every field, the save mode and the authentication domain before reading, so a value
    // the files lack stays empty instead of keeping one set by an earlier test; the reads then
    // follow start-up's order, from the home folder to LoadSettings.
    void load() {
        Ostrova& app = desktop::app();
        for (const Field& f : fields()) (app.*f.set)(wxString());
        app.SetSaveMode(wxString());
        app.SetUserDomainAS(wxString());
        app.ReadHomeDir();
        EXPECT_EQ(app.ReadEngineSettings(), 0);
        app.ReadInstallDir();
        app.LoadSettings();
    }
    // Both settings files written once, so that a refusal can be seen to
    // leave them as they were.
    void saveOnce() { ASSERT_EQ(desktop::app().SaveSettings(), 0); }
    // The file that holds the fields with no engine mirror, the save mode and the authentication
    // domain, as EveryFieldRoundTrips shows.
    std::string configFile() const { return installation.userFile("config.ini"); }
    // The engine's own settings file, compared byte for byte when a save is refused.
    std::string engineFile() const { return installation.userFile("OstrovaCore.ini"); }

    // One installation per test, so each test's files start from it.
    testkit::DesktopInstallation installation;
};

TEST_F(OptionsTest, EveryFieldRoundTrips) {
    {
        testkit::ScriptedPrompts prompts;
        ConfigDialog dialog(nullptr);
        EXPECT_EQ(dialog.GetTitle(), "Opzioni e Parametri");
        // The expected size is 470 by 290 as passed through grownSize, not the raw numbers.
        EXPECT_EQ(dialog.GetSize(), desktoptest::grownSize(&dialog, wxSize(470, 290)));
        ASSERT_EQ(dialog.m_notebook->GetPageCount(), 5u);
        const char* pages[] = {"Time Stamping", "Firma Automatica", "Proxy HTTP", "Proxy LDAP(Socks)", "Avanzate"};
        for (size_t i = 0; i < 5; ++i) EXPECT_EQ(dialog.m_notebook->GetPageText(i), pages[i]);
        EXPECT_EQ(dialog.m_notebook->GetSelection(), 0);
        for (wxTextCtrl* secret : {dialog.m_tsaPassword, dialog.m_proxyPassword, dialog.m_socks5Password})
            EXPECT_TRUE(secret->HasFlag(wxTE_PASSWORD));
        // First run: the built-in service addresses.
        EXPECT_TRUE(dialog.m_serverAS->GetValue().StartsWith("https://"));
        dialog.Show();
        // Fills every field through its member pointer with its sample.
        for (const Field& f : fields()) (dialog.*f.control)->SetValue(utf8(f.sample));
        // "Yubico" and item 2 are checked below as the stored "YK1" and "2".
        dialog.m_authKind->SetValue("Yubico");
        dialog.chooseSaveMode(2);
        // A save that succeeds closes the dialog.
        dialog.click(dialog.m_save);
        EXPECT_FALSE(dialog.IsShown());
    }
    Ostrova& app = desktop::app();
    // LocalBytes turns each value back into bytes so it can be compared with the UTF-8 sample.
    for (const Field& f : fields()) EXPECT_EQ(LocalBytes((app.*f.get)()), f.sample) << f.name;
    EXPECT_EQ(app.GetUserDomainAS(), "YK1");
    EXPECT_EQ(app.GetSaveMode(), "2");

    // Only SaveDir, ServerAS, UserNameAS and ServerAS2 of the fields appear, with SaveMode and
    // UserDomainAS; the mirrored fields are not written here, and the keys never set are written
    // empty.
    EXPECT_EQ(testkit::readFile(configFile()),
              "[Ostrova]\n"
              "Slot=\n"
              "Token=\n"
              "Serial=\n"
              "Module=\n"
              "Cert=\n"
              "SaveMode=2\n"
              "SaveDir=/home/u/firmat\xC3\xAC\n"
              "ServerAS=https://a.example/s\xC3\xA8?WSDL\n"
              "UserNameAS=Nicol\xC3\xB2\n"
              "ServerAS2=https://b.example/s\xC3\xB2?WSDL\n"
              "UserDomainAS=YK1\n");
    // Each mirrored field must be found in the engine's stored record with the same bytes.
    const TOLM_SETTINGS stored = storedEngineSettings();
    for (const Field& f : fields()) {
        if (f.record == nullptr) continue;
        EXPECT_EQ(recordField(stored, f.record), f.sample) << f.name;
    }

    // The next start shows them all again.
    load();
    testkit::ScriptedPrompts prompts;
    ConfigDialog again(nullptr);
    for (const Field& f : fields()) EXPECT_EQ(LocalBytes((again.*f.control)->GetValue()), f.sample) << f.name;
    EXPECT_EQ(again.m_authKind->GetValue(), "Yubico");
    EXPECT_EQ(again.m_saveMode->GetSelection(), 2);
}

TEST_F(OptionsTest, TheAuthenticationComboMapsBothWays) {
    struct Case {
        const char* stored;
        const char* shown;
    };
    // Stored to shown: both empty and "IK1" show "Digipass", "YK1" shows "Yubico", and an unknown
    // value is shown as it stands.
    for (const Case& c : {Case{"", "Digipass"}, Case{"IK1", "Digipass"}, Case{"YK1", "Yubico"}, Case{"XX1", "XX1"}}) {
        SCOPED_TRACE(c.stored);
        desktop::app().SetUserDomainAS(c.stored);
        testkit::ScriptedPrompts prompts;
        ConfigDialog dialog(nullptr);
        EXPECT_EQ(dialog.m_authKind->GetValue(), c.shown);
    }
    // Shown to stored: "Digipass" saves "IK1" and "Yubico" saves "YK1"; any other text, including
    // a typed "IK1", is saved as typed.
    for (const Case& c : {Case{"IK1", "Digipass"}, Case{"YK1", "Yubico"}, Case{"IK1", "IK1"}, Case{"foo", "foo"}}) {
        SCOPED_TRACE(c.shown);
        testkit::ScriptedPrompts prompts;
        ConfigDialog dialog(nullptr);
        dialog.m_authKind->SetValue(c.shown);
        dialog.click(dialog.m_save);
        EXPECT_EQ(desktop::app().GetUserDomainAS(), c.stored);
    }
}

TEST_F(OptionsTest, TheSaveLocationMapsBothWays) {
    struct Case {
        const char* stored;
        int item;
        bool folderEnabled;
        const char* saved;
    };
    // Each case sets the stored mode, checks the item and whether the folder field is enabled,
    // then saves and checks the stored mode; an empty mode saves "0".
    const Case cases[] = {
        {"", 0, false, "0"},
        {"0", 0, false, "0"},
        {"1", 1, false, "1"},
        {"2", 2, true, "2"},
        // Unknown: the base's state, saved as the first item.
        {"7", 0, true, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        desktop::app().SetSaveMode(c.stored);
        testkit::ScriptedPrompts prompts;
        ConfigDialog dialog(nullptr);
        EXPECT_EQ(dialog.m_saveMode->GetSelection(), c.item);
        EXPECT_EQ(dialog.folderEnabled(), c.folderEnabled);
        dialog.click(dialog.m_save);
        EXPECT_EQ(desktop::app().GetSaveMode(), c.saved);
    }
    testkit::ScriptedPrompts prompts;
    ConfigDialog dialog(nullptr);
    // Going from 2 to 1, back to 2 and then to 0 checks that the folder field follows each choice,
    // being enabled only on item 2.
    for (int item : {2, 1, 2, 0}) {
        dialog.chooseSaveMode(item);
        EXPECT_EQ(dialog.folderEnabled(), item == 2) << item;
    }
}

TEST_F(OptionsTest, AnEmptiedTsaAddressIsStoredEmpty) {
    desktop::app().SetTsaUrl("http://tsa.example/");
    // Writes the address to both files first, so the cleared field must overwrite a value already
    // stored.
    saveOnce();
    testkit::ScriptedPrompts prompts;
    ConfigDialog dialog(nullptr);
    EXPECT_EQ(dialog.m_tsaUrl->GetValue(), "http://tsa.example/");
    dialog.m_tsaUrl->Clear();
    dialog.click(dialog.m_save);
    EXPECT_EQ(desktop::app().GetTsaUrl(), "");
    // The engine's record must be emptied as well, not only the member.
    EXPECT_EQ(recordField(storedEngineSettings(), "TolmTsaUrl"), "");
}

TEST_F(OptionsTest, ValuesTheSaveWouldNotKeepAreRefused) {
    // Build the exact warning texts, so each case also checks the field label, the page name and
    // the cap that are named.
    const auto tooLong = [](const char* label, const char* page, int cap) {
        return utf8(std::string("Il campo \"") + label + "\" della pagina \"" + page +
                    "\" supera la lunghezza massima di " + std::to_string(cap) + " byte.");
    };
    const auto lineBreak = [](const char* label, const char* page) {
        return utf8(std::string("Il campo \"") + label + "\" della pagina \"" + page +
                    "\" contiene un ritorno a capo.");
    };
    std::string e8, e9;
    // Eight two-byte letters make 16 bytes, the TSA password's cap; e9 makes 18 bytes with only
    // nine letters, so the cap counts bytes and not letters.
    for (int i = 0; i < 8; ++i) e8 += "\xC3\xA8";
    e9 = e8 + "\xC3\xA8";
    struct Case {
        const char* name;
        wxTextCtrl* ConfigDialog::*control;
        std::string value;
        wxString refusal;  // empty: saved
    };
    // Each cap is tried at its limit and one past it: 256 and 257 for the TSA address, 64 and 65
    // for the proxy host; "108010801" is 9 bytes against the SOCKS port's 8. The line-break cases
    // hold LF and CR, at the start, middle or end.
    const std::vector<Case> cases = {
        {"TSA address at the cap", &ConfigDialog::m_tsaUrl, std::string(256, 'u'), ""},
        {"TSA address over it", &ConfigDialog::m_tsaUrl, std::string(257, 'u'),
         tooLong("Indirizzo Server", "Time Stamping", 256)},
        {"TSA password of 8 two-byte letters", &ConfigDialog::m_tsaPassword, e8, ""},
        {"TSA password of 9", &ConfigDialog::m_tsaPassword, e9, tooLong("Password", "Time Stamping", 16)},
        {"proxy host at the cap", &ConfigDialog::m_proxyName, std::string(64, 'h'), ""},
        {"proxy host over it", &ConfigDialog::m_proxyName, std::string(65, 'h'),
         tooLong("Proxy Url", "Proxy HTTP", 64)},
        {"SOCKS port over the cap", &ConfigDialog::m_socks5Port, "108010801",
         tooLong("Proxy Port", "Proxy LDAP(Socks)", 8)},
        {"LF in the TSA user", &ConfigDialog::m_tsaUser, "ute\nnte", lineBreak("User Name", "Time Stamping")},
        {"CR in the SOCKS password", &ConfigDialog::m_socks5Password, "pw\r",
         lineBreak("Proxy Pwd", "Proxy LDAP(Socks)")},
        {"CR in the proxy user", &ConfigDialog::m_proxyUser, "\ru", lineBreak("Proxy User", "Proxy HTTP")},
    };
    Ostrova& app = desktop::app();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties every member and saves, so the files a refusal must leave alone are known.
        for (const Field& f : fields()) (app.*f.set)(wxString());
        saveOnce();
        const std::string config = testkit::readFile(configFile()), engine = testkit::readFile(engineFile());
        std::vector<ScriptedBox> boxes;
        // A refusal expects one warning titled "Attenzione" with an OK button, answered OK; an
        // accepted value expects no box.
        if (!c.refusal.empty()) boxes.push_back({c.refusal, "Attenzione", wxOK | wxICON_WARNING, wxOK});
        testkit::ScriptedPrompts prompts(boxes);
        ConfigDialog dialog(nullptr);
        dialog.Show();
        // A second field over its cap later in the table: only the first is named.
        dialog.m_socks5Password->SetValue(wxString(33, 's'));
        (dialog.*c.control)->SetValue(utf8(c.value));
        // In an accepted case the over-long SOCKS password is cleared, so it cannot cause a
        // refusal of its own.
        if (c.refusal.empty()) dialog.m_socks5Password->Clear();
        dialog.click(dialog.m_save);
        if (c.refusal.empty()) {
            EXPECT_FALSE(dialog.IsShown());
            bool kept = false;
            // The accepted value must have reached one of the application's members.
            for (const Field& f : fields()) kept |= LocalBytes((app.*f.get)()) == c.value;
            EXPECT_TRUE(kept);
            continue;
        }
        // A refusal shows exactly one box over the dialog, leaves the dialog open, every member
        // empty and both files byte for byte as they were.
        ASSERT_EQ(prompts.shown().size(), 1u);
        EXPECT_EQ(prompts.shown()[0].parent, &dialog);
        EXPECT_TRUE(dialog.IsShown());
        for (const Field& f : fields()) EXPECT_EQ((app.*f.get)(), "") << f.name;
        EXPECT_EQ(testkit::readFile(configFile()), config);
        EXPECT_EQ(testkit::readFile(engineFile()), engine);
    }
}

TEST_F(OptionsTest, ALoadedHostLongerThanItsCapIsRefusedUntilShortened) {
    // The installation's settings may hold up to 128 bytes of host name.
    TOLM_SETTINGS settings = storedEngineSettings();
    // 100 bytes, over the dialog's 64-byte cap for the host; the terminator is copied too.
    const std::string host(100, 'p');
    memcpy(settings.TolmProxyName, host.c_str(), host.size() + 1);
    ASSERT_EQ(Tolm_SetRegistry(&settings), 0);
    // Reloads, so the application gets the long host from the engine's settings and not from the
    // dialog.
    load();
    ASSERT_EQ(LocalBytes(desktop::app().GetProxyName()), host);
    saveOnce();
    const std::string config = testkit::readFile(configFile()), engine = testkit::readFile(engineFile());

    // The refusal comes from the loaded value alone, with nothing typed.
    testkit::ScriptedPrompts prompts(
        {{"Il campo \"Proxy Url\" della pagina \"Proxy HTTP\" supera la lunghezza massima di 64 byte.", "Attenzione",
          wxOK | wxICON_WARNING, wxOK}});
    ConfigDialog dialog(nullptr);
    dialog.Show();
    dialog.click(dialog.m_save);
    EXPECT_TRUE(dialog.IsShown());
    EXPECT_EQ(testkit::readFile(configFile()), config);
    EXPECT_EQ(testkit::readFile(engineFile()), engine);
    // Once the host is shortened, the same dialog saves, closes and the engine's record takes the
    // new host.
    dialog.m_proxyName->SetValue("proxy.example");
    dialog.click(dialog.m_save);
    EXPECT_FALSE(dialog.IsShown());
    EXPECT_EQ(recordField(storedEngineSettings(), "TolmProxyName"), "proxy.example");
}

TEST_F(OptionsTest, TheLibraryTakesTheSavedProxy) {
    // The test is skipped, not failed, when the test service's root is not trusted.
    if (!testkit::remote::RemoteService::rootTrusted()) GTEST_SKIP() << "the test service root is not trusted";
    testkit::remote::RemoteService service;
    // Only a request with the saved user and password gets through.
    testkit::Tinyproxy proxy({0, "utente", "segreto", {service.port()}});
    ASSERT_EQ(StartEngine(), 0);
    {
        testkit::ScriptedPrompts prompts;
        ConfigDialog dialog(nullptr);
        dialog.m_proxyName->SetValue("127.0.0.1");
        dialog.m_proxyPort->SetValue(proxy.portText());
        dialog.m_proxyUser->SetValue("utente");
        dialog.m_proxyPassword->SetValue("segreto");
        // The SOCKS fields are filled too, with another address; the certificate request below is
        // still expected to go through the HTTP proxy with the saved user and password.
        dialog.m_socks5Name->SetValue("127.0.0.2");
        dialog.m_socks5Port->SetValue("1080");
        dialog.m_socks5User->SetValue("s");
        dialog.m_socks5Password->SetValue("p");
        dialog.click(dialog.m_save);
    }
    const testkit::remote::ServiceConfig& account = testkit::remote::RemoteService::account();
    std::vector<TOLM_CERT> records(50);
    // With room for 50 records, the call is expected to return 3.
    EXPECT_EQ(
        WS_retriveCerts(service.url().c_str(), account.user.c_str(), account.password.c_str(), records.data(), nullptr),
        3);
    // The proxy's log is printed on failure to show what it received.
    EXPECT_TRUE(proxy.sawConnect()) << proxy.log();
}

TEST_F(OptionsTest, AFailedSaveIsReportedAndTheMembersKeepTheValues) {
    // A folder where the file should be: the settings file cannot be replaced.
    std::filesystem::create_directories(configFile());
    testkit::ScriptedPrompts prompts(
        {{"Errore nel salvataggio della configurazione.", "Errore", wxOK | wxICON_ERROR, wxOK}});
    ConfigDialog dialog(nullptr);
    dialog.Show();
    dialog.m_tsaUrl->SetValue("http://tsa.example/nuovo");
    dialog.click(dialog.m_save);
    // The failure is reported in one error box over the dialog, yet the dialog closes and the
    // member keeps the new address.
    EXPECT_FALSE(dialog.IsShown());
    ASSERT_EQ(prompts.shown().size(), 1u);
    EXPECT_EQ(prompts.shown()[0].parent, &dialog);
    EXPECT_EQ(desktop::app().GetTsaUrl(), "http://tsa.example/nuovo");
}

TEST_F(OptionsTest, TheFolderChooserFillsTheFieldUnlessCancelled) {
    desktop::app().SetSaveMode("2");
    desktop::app().SetSaveDir("/tmp/prima");
    // The first chooser opens at the stored folder and answers a new one; the second opens at that
    // new value and is cancelled with an empty answer.
    testkit::ScriptedPrompts prompts(std::vector<testkit::ScriptedPrompt>{
        testkit::ScriptedFolder{"Scegli una directory", "/tmp/prima", utf8("/tmp/sc\xC3\xA8lta")},
        testkit::ScriptedFolder{"Scegli una directory", utf8("/tmp/sc\xC3\xA8lta"), ""},
    });
    ConfigDialog dialog(nullptr);
    dialog.click(dialog.m_browse);
    EXPECT_EQ(LocalBytes(dialog.m_saveDir->GetValue()), "/tmp/sc\xC3\xA8lta");
    dialog.click(dialog.m_browse);
    // A cancelled chooser leaves the field as it was.
    EXPECT_EQ(LocalBytes(dialog.m_saveDir->GetValue()), "/tmp/sc\xC3\xA8lta");
    ASSERT_EQ(prompts.choosers().size(), 2u);
    EXPECT_EQ(prompts.choosers()[0].parent, &dialog);
}

}  // namespace
