// The user's "config.ini", the twelve engine-settings mirrors, the update
// settings and the root database's version, with the real library.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "desktop_installation.h"
#include "engine_bridge.h"
#include "ini_lines.h"
#include "ostrova.h"
#include "platform/posix/replace_file.h"
#include "scoped_env.h"
#include "scripted_prompts.h"
#include "text_conversion.h"

namespace {

using testkit::DesktopInstallation;

// The application object with its inner state in reach.
struct App : Ostrova {
    using Ostrova::EngineSettings;
    using Ostrova::UpdateUrl;
    using Ostrova::UpdatePassword;
    using Ostrova::UpdateUser;
    // Start-up's steps before the settings are loaded.
    void start() {
        // The same three reads, in the same order, that install() in the update window tests
        // performs before the settings are loaded.
        ReadHomeDir();
        ReadEngineSettings();
        ReadInstallDir();
    }
};

// Turns a UTF-8 literal into a wxString, so the non-ASCII samples arrive as characters.
wxString text(const char* utf8) { return FromUtf8(utf8); }

// Returns the permission bits of the path, or 0 when stat fails.
mode_t modeOf(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// Each of the eleven keys and twelve mirrors, with its accessors.
struct Value {
    // Name of the key or mirror, used in failure messages.
    const char* name;
    wxString (Ostrova::*get)() const;
    void (Ostrova::*set)(const wxString&);
    // The samples include blanks at either end, quotes, backslashes, '=', ';', '#' and non-ASCII
    // UTF-8, so the round trip covers quoting and escaping.
    const char* sample;  // UTF-8
};

// Kept in the order a save writes the keys, the same order kSavedSamples and the file expected by
// OnlyTheElevenKeysOfTheGroupAreReadAndKept show.
const std::vector<Value>& keys() {
    static const std::vector<Value> values = {
        {"Slot", &Ostrova::GetSlot, &Ostrova::SetSlot, "1"},
        {"Token", &Ostrova::GetToken, &Ostrova::SetToken, "0"},
        {"Serial", &Ostrova::GetSerial, &Ostrova::SetSerial, "CART\xC3\xA8 01"},
        {"Module", &Ostrova::GetModule, &Ostrova::SetModule, "Carta \xE2\x82\xAC"},
        {"Cert", &Ostrova::GetCert, &Ostrova::SetCert, "chiave=1;2#3"},
        {"SaveMode", &Ostrova::GetSaveMode, &Ostrova::SetSaveMode, "2"},
        {"SaveDir", &Ostrova::GetSaveDir, &Ostrova::SetSaveDir, "  /home/u/firmati $HOME\\x  "},
        {"ServerAS", &Ostrova::GetServerAS, &Ostrova::SetServerAS, "https://a.example/s?WSDL"},
        {"UserNameAS", &Ostrova::GetUserNameAS, &Ostrova::SetUserNameAS, " \"mario\" "},
        {"ServerAS2", &Ostrova::GetServerAS2, &Ostrova::SetServerAS2, "https://b.example/s?WSDL"},
        {"UserDomainAS", &Ostrova::GetUserDomainAS, &Ostrova::SetUserDomainAS, "#IK1"},
    };
    return values;
}

const std::vector<Value>& mirrors() {
    static const std::vector<Value> values = {
        {"TsaUrl", &Ostrova::GetTsaUrl, &Ostrova::SetTsaUrl, "http://tsa.example/\xC3\xA9"},
        {"TsaUser", &Ostrova::GetTsaUser, &Ostrova::SetTsaUser, "utente\xE2\x82\xAC"},
        {"TsaPassword", &Ostrova::GetTsaPassword, &Ostrova::SetTsaPassword, " pw=;# "},
        {"TsaPolicy", &Ostrova::GetTsaPolicy, &Ostrova::SetTsaPolicy, "1.2.3=4"},
        {"ProxyName", &Ostrova::GetProxyName, &Ostrova::SetProxyName, "proxy.example"},
        {"ProxyPort", &Ostrova::GetProxyPort, &Ostrova::SetProxyPort, "3128"},
        {"ProxyUser", &Ostrova::GetProxyUser, &Ostrova::SetProxyUser, "u;1"},
        {"ProxyPassword", &Ostrova::GetProxyPassword, &Ostrova::SetProxyPassword, " segreto "},
        {"Socks5Name", &Ostrova::GetSocks5Name, &Ostrova::SetSocks5Name, "socks#1"},
        {"Socks5Port", &Ostrova::GetSocks5Port, &Ostrova::SetSocks5Port, "1080"},
        {"Socks5User", &Ostrova::GetSocks5User, &Ostrova::SetSocks5User, "s=\xC3\xA8"},
        {"Socks5Password", &Ostrova::GetSocks5Password, &Ostrova::SetSocks5Password, "\xE2\x82\xAC\xE2\x82\xAC"},
    };
    return values;
}

// "config.ini" as a save of the samples writes it.
const char* const kSavedSamples =
    "[Ostrova]\n"
    "Slot=1\n"
    "Token=0\n"
    "Serial=CART\xC3\xA8 01\n"
    "Module=Carta \xE2\x82\xAC\n"
    "Cert=chiave=1;2#3\n"
    "SaveMode=2\n"
    "SaveDir=\"  /home/u/firmati $HOME\\\\x  \"\n"
    "ServerAS=https://a.example/s?WSDL\n"
    "UserNameAS=\" \\\"mario\\\" \"\n"
    "ServerAS2=https://b.example/s?WSDL\n"
    "UserDomainAS=#IK1\n";

class UserSettings : public ::testing::Test {
protected:
    std::string configFile() const { return installation->userFile("config.ini"); }

    std::unique_ptr<DesktopInstallation> installation = std::make_unique<DesktopInstallation>();
    // No message box may appear: every failure here is silent.
    testkit::ScriptedPrompts prompts;
};

TEST_F(UserSettings, RoundTripOfEveryKeyAndMirror) {
    {
        App app;
        app.start();
        app.LoadSettings();
        for (const Value& v : keys()) (app.*v.set)(text(v.sample));
        for (const Value& v : mirrors()) (app.*v.set)(text(v.sample));
        // The cached password and its user are set before the save, so the checks below can prove
        // that neither settings file keeps it.
        app.SetCachedPassword("password-in-memoria");
        app.SetCachedPasswordUser("mario");
        ASSERT_EQ(app.SaveSettings(), 0);
    }
    EXPECT_EQ(testkit::readFile(configFile()), kSavedSamples);
    // The saved file must be readable and writable by its owner only.
    EXPECT_EQ(modeOf(configFile()), 0600u);
    for (const std::string& file : {configFile(), installation->userFile("OstrovaCore.ini")})
        EXPECT_EQ(testkit::readFile(file).find("password-in-memoria"), std::string::npos) << file;

    App fresh;
    fresh.start();
    fresh.LoadSettings();
    for (const std::vector<Value>* values : {&keys(), &mirrors()})
        for (const Value& v : *values) EXPECT_EQ(LocalBytes((fresh.*v.get)()), v.sample) << v.name;
    // A fresh application starts with no cached password, since the save did not write it.
    EXPECT_EQ(fresh.GetCachedPassword(), "");
}

TEST_F(UserSettings, OnlyTheElevenKeysOfTheGroupAreReadAndKept) {
    testkit::writeFile(
        configFile(),
        "[Altro]\nSlot=9\n[Ostrova]\nUserDomainAS=YK1\nExtra=1\nSlot=3\nToken=1\n[Ostrova/Sotto]\nCert=x\n");
    App app;
    app.start();
    app.LoadSettings();
    EXPECT_EQ(app.GetSlot(), "3");
    EXPECT_EQ(app.GetToken(), "1");
    EXPECT_EQ(app.GetUserDomainAS(), "YK1");
    EXPECT_EQ(app.GetCert(), "");
    // No first-run defaults: the file was there.
    EXPECT_EQ(app.GetServerAS(), "");
    ASSERT_EQ(app.SaveSettings(), 0);
    // A save writes all eleven keys of the group in fixed order, empty ones included, and drops
    // Extra and every other group.
    EXPECT_EQ(testkit::readFile(configFile()),
              "[Ostrova]\nSlot=3\nToken=1\nSerial=\nModule=\nCert=\nSaveMode=\nSaveDir=\nServerAS=\nUserNameAS=\n"
              "ServerAS2=\nUserDomainAS=YK1\n");
}

// Any toolkit assertion while reading fails the test (the program's own
// handler would only trace it).
struct AssertionsFail {
    static void fail(const wxString& file, int line, const wxString&, const wxString& condition,
                     const wxString& message) {
        ADD_FAILURE() << "assertion " << condition.utf8_string() << " " << message.utf8_string() << " at "
                      << file.utf8_string() << ":" << line;
    }
    // The previous handler is saved when the object is built and put back by the destructor, so
    // the replacement holds only for the test's scope.
    wxAssertHandler_t previous = wxSetAssertHandler(fail);
    ~AssertionsFail() { wxSetAssertHandler(previous); }
};

TEST_F(UserSettings, AMalformedLineIsSkippedAndTheRestLoads) {
    AssertionsFail assertions;
    struct Case {
        const char* name;
        std::string lines;  // put between the two settings
    };
    const Case cases[] = {
        {"an empty key", "=x\n"},
        {"an empty key after blanks", "  = x\n"},
        {"the group given twice", "[Ostrova]\n"},
        {"another group given twice", "[Altro]\na=1\n[Altro]\nb=2\n[Ostrova]\n"},
        {"a line of 1 MiB", "Serial=" + std::string(1 << 20, 'x') + "\n"},
        {"NUL bytes", std::string("Serial=a\0b\n\0\n", 13)},
        {"a header that does not close", "[Ostrova\nSerial=lost\n[Ostrova]\n"},
        {"an empty header", "[]\nSerial=lost\n[Ostrova]\n"},
        {"a line without =", "just words\n"},
        {"CR LF line ends", "Module=m\r\n"},
        {"a lone CR before an empty key", "a=1\r=x\n"},
        {"a lone CR and an empty key", "\r=\n"},
        {"lone CRs before a doubled group", "x=1\r[a]\r[a]\nSerial=lost\n"},
        {"a lone CR ending a value", "O=\r[a]\r[a]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case sits between two [Ostrova] groups, so Slot comes from the first and Token from
        // the second; a "lost" Serial would mean a refused header's lines were read.
        testkit::writeFile(configFile(), "[Ostrova]\nSlot=3\n" + c.lines + "[Ostrova]\nToken=1\n");
        App app;
        app.start();
        app.LoadSettings();
        EXPECT_EQ(app.GetSlot(), "3");
        EXPECT_EQ(app.GetToken(), "1");
        EXPECT_NE(app.GetSerial(), "lost");
    }
    // The update settings the same way.
    const char update[] = "[Ostrova]\n=x\nUpdateUrl=https://a.example/u.xml\n[Ostrova]\n\0\nVersion=3.1\n";
    // sizeof update - 1 drops only the literal's closing NUL, so the NUL line inside the text
    // reaches the file.
    testkit::writeFile(installation->root() + "lib/ovUpdate.ini", std::string(update, sizeof update - 1));
    App app;
    app.start();
    app.LoadUpdateSettings();
    EXPECT_EQ(app.UpdateUrl, "https://a.example/u.xml");
    EXPECT_EQ(app.GetProgramVersion(), "3.1");
}

TEST(IniLines, OnlyMalformedLinesGo) {
    struct Case {
        const char* name;
        std::string in, out;
    };
    const Case cases[] = {
        {"kept as it is", "; c\n[a]\nk=v\n\n# d\n", "; c\n[a]\nk=v\n\n# d\n"},
        {"a doubled group joins the first", "[a]\nx=1\n[b]\ny=2\n[a]\nz=3\n", "[a]\nx=1\nz=3\n[b]\ny=2\n"},
        {"an empty key goes", "[a]\n=x\nk=v\n", "[a]\nk=v\n"},
        {"a refused header takes its lines", "[a]\nk=v\n[b\nq=1\n[a]\nm=2\n", "[a]\nk=v\nm=2\n"},
        {"blanks around a header", "  [ a ]  \nk=v\n", "[a]\nk=v\n"},
        {"no line end at the end", "[a]\nk=v", "[a]\nk=v\n"},
        {"lone CR, CR LF and LF end lines alike", "[a]\rk=v\r=x\r\n[b]\r\ny=2\n\r", "[a]\nk=v\n[b]\ny=2\n\n"},
        {"a lone CR before a doubled group", "[a]\rx=1\r[a]\r[a]\rz=3", "[a]\nx=1\nz=3\n"},
    };
    // TolerableIniText drops only malformed lines and merges groups; comments, blank lines and
    // well-formed keys pass through unchanged.
    for (const Case& c : cases) EXPECT_EQ(desktop::TolerableIniText(c.in), c.out) << c.name;
}

TEST_F(UserSettings, AFirstRunMakesThePrivateFolderAndWritesNothing) {
    installation.reset();
    DesktopInstallation::Options options;
    options.userSettingsFolder = false;
    installation = std::make_unique<DesktopInstallation>(options);
    App app;
    app.start();
    app.LoadSettings();
    // A first run creates the user folder ~/.Ostrova with mode 0700 but does not write config.ini.
    EXPECT_EQ(modeOf(installation->home() + "/.Ostrova"), 0700u);
    EXPECT_FALSE(testkit::fileExists(configFile()));
    // With no settings file, the two signer-service addresses get their defaults, while Slot stays
    // empty.
    EXPECT_EQ(app.GetServerAS(), "https://firma.example.com/BrenvikSignerService/SignerService?WSDL");
    EXPECT_EQ(app.GetServerAS2(), "https://firma2.example.com/BrenvikSignerService/SignerService?WSDL");
    EXPECT_EQ(app.GetSlot(), "");
}

TEST_F(UserSettings, AnUnreadableFileOrRegistryLoadsNothing) {
    // The engine's file names the TSA with a TolmTsaUrl key and CR LF line ends; the checks below
    // expect that even this mirror stays empty when loading fails.
    testkit::writeFile(installation->root() + "lib/OstrovaCore.ini", "[Ostrova]\r\nTolmTsaUrl=http://tsa.example/\r\n");
    struct Case {
        const char* name;
        bool configIsAFolder;
        bool registryMissing;
    };
    const Case cases[] = {
        {"config.ini is a folder", true, false},
        {"no registry", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all clears whatever the previous case left, a file or a folder, before this case
        // makes its own.
        std::filesystem::remove_all(configFile());
        if (c.configIsAFolder)
            ASSERT_EQ(mkdir(configFile().c_str(), 0700), 0);
        else
            testkit::writeFile(configFile(), "[Ostrova]\nSlot=7\n");
        App app;
        app.start();
        // The registry variable is set after start() and before LoadSettings, and in both cases
        // nothing loads: Slot, ServerAS and TsaUrl all stay empty.
        testkit::ScopedEnv registry("OSTROVA_REGISTRY_FILE", c.registryMissing
                                                                 ? installation->file("missing.ini").c_str()
                                                                 : installation->registryFile().c_str());
        app.LoadSettings();
        EXPECT_EQ(app.GetSlot(), "");
        EXPECT_EQ(app.GetServerAS(), "");
        EXPECT_EQ(app.GetTsaUrl(), "");
    }
}

TEST_F(UserSettings, MirrorsAreCutToTheirCapsAtACharacterStart) {
    const std::string e = "\xC3\xA9";
    struct Case {
        const char* name;
        void (Ostrova::*set)(const wxString&);
        wxString (Ostrova::*get)() const;
        std::string value;
        std::string stored;
    };
    // A string over its cap is cut at the last character start within it: 255 'u' plus a two-byte
    // character is 257 bytes, so with a 256-byte cap the character is dropped and 255 bytes are
    // stored.
    const Case cases[] = {
        {"URL at the cap", &Ostrova::SetTsaUrl, &Ostrova::GetTsaUrl, std::string(256, 'u'), std::string(256, 'u')},
        {"URL over the cap", &Ostrova::SetTsaUrl, &Ostrova::GetTsaUrl, std::string(300, 'u'), std::string(256, 'u')},
        {"URL with a character across the cap", &Ostrova::SetTsaUrl, &Ostrova::GetTsaUrl, std::string(255, 'u') + e,
         std::string(255, 'u')},
        {"host at the cap", &Ostrova::SetProxyName, &Ostrova::GetProxyName, std::string(64, 'h'), std::string(64, 'h')},
        {"host over the cap", &Ostrova::SetProxyName, &Ostrova::GetProxyName, std::string(65, 'h'),
         std::string(64, 'h')},
        {"port over the cap", &Ostrova::SetSocks5Port, &Ostrova::GetSocks5Port, "123456789", "12345678"},
        {"password with characters across the cap", &Ostrova::SetTsaPassword, &Ostrova::GetTsaPassword,
         std::string(15, 'p') + e + e, std::string(15, 'p')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            App app;
            app.start();
            app.LoadSettings();
            (app.*c.set)(text(c.value.c_str()));
            ASSERT_EQ(app.SaveSettings(), 0);
        }
        App fresh;
        fresh.start();
        fresh.LoadSettings();
        EXPECT_EQ(LocalBytes((fresh.*c.get)()), c.stored);
    }
}

TEST_F(UserSettings, AFailedWriteKeepsTheOldFileAndTheEngineSettings) {
    App app;
    app.start();
    app.LoadSettings();
    app.SetSlot("1");
    ASSERT_EQ(app.SaveSettings(), 0);
    const std::string before = testkit::readFile(configFile());
    const std::string engineBefore = testkit::readFile(installation->userFile("OstrovaCore.ini"));

    // The hooks are copied so the write replacement can be undone right after the failing save.
    platform::ReplaceFileCalls& calls = platform::replaceFileCalls();
    const platform::ReplaceFileCalls saved = calls;
    // Half the bytes reach the disk, then it is full.
    calls.write = [](int fd, const void* data, size_t size) -> ssize_t {
        if (size > 8) return ::write(fd, data, size / 2);
        errno = ENOSPC;
        return -1;
    };
    app.SetSlot("2");
    app.SetTsaUrl("http://nuovo.example/");
    // A byte copy of the engine settings before the failing save; memcmp below proves the save did
    // not change them.
    const TOLM_SETTINGS engineSettings = app.EngineSettings;
    EXPECT_EQ(app.SaveSettings(), -1);
    calls = saved;
    EXPECT_EQ(testkit::readFile(configFile()), before);
    EXPECT_EQ(testkit::readFile(installation->userFile("OstrovaCore.ini")), engineBefore);
    EXPECT_EQ(memcmp(&app.EngineSettings, &engineSettings, sizeof engineSettings), 0);
    // Only the settings file itself is in the folder: no temporary file left.
    size_t files = 0;
    // The folder must hold exactly the two settings files; a third entry would be a leftover
    // temporary file.
    for (const auto& entry : std::filesystem::directory_iterator(installation->home() + "/.Ostrova")) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 2u);  // config.ini, OstrovaCore.ini
}

TEST_F(UserSettings, NoFolderForTheSettingsMeansNoSave) {
    {
        // A regular file where the folder should be.
        installation.reset();
        DesktopInstallation::Options options;
        options.userSettingsFolder = false;
        installation = std::make_unique<DesktopInstallation>(options);
        // A regular file stands where the settings folder goes; the save fails and leaves its
        // contents untouched.
        testkit::writeFile(installation->home() + "/.Ostrova", "not a folder");
        App app;
        app.start();
        app.LoadSettings();
        EXPECT_EQ(app.SaveSettings(), -1);
        EXPECT_EQ(testkit::readFile(installation->home() + "/.Ostrova"), "not a folder");
    }
    {
        // No user folder at all: nothing is made or read, but the mirrors
        // come from the engine's settings.
        testkit::writeFile(installation->root() + "lib/OstrovaCore.ini",
                           "[Ostrova]\r\nTolmTsaUrl=http://tsa.example/\r\n");
        App app;
        // Without start() there is no home folder, so only the engine's settings are read:
        // ServerAS gets no default, TsaUrl comes from the engine file and a save fails.
        app.ReadEngineSettings();
        app.LoadSettings();
        EXPECT_EQ(app.GetServerAS(), "");
        EXPECT_EQ(app.GetTsaUrl(), "http://tsa.example/");
        EXPECT_EQ(app.SaveSettings(), -1);
    }
}

TEST_F(UserSettings, UpdateSettingsAreReadFromTheInstallation) {
    {
        App app;
        app.start();
        app.LoadUpdateSettings();
        // Before any ovUpdate.ini exists, the update URL and the program version are both empty.
        EXPECT_EQ(app.UpdateUrl, "");
        EXPECT_EQ(app.GetProgramVersion(), "");
    }
    testkit::writeFile(installation->root() + "lib/ovUpdate.ini",
                       "[Ostrova]\nUpdateUrl=https://aggiornamenti.example/ostrova.xml\nVersion=3.1.4\n"
                       "UpdateUser=utente\nUpdatePassword=segreta\n");
    {
        App app;
        app.start();
        app.LoadUpdateSettings();
        EXPECT_EQ(app.UpdateUrl, "https://aggiornamenti.example/ostrova.xml");
        EXPECT_EQ(app.GetProgramVersion(), "3.1.4");
        EXPECT_EQ(app.UpdateUser, "utente");
        EXPECT_EQ(app.UpdatePassword, "segreta");
    }
    std::filesystem::remove(installation->root() + "lib/ovUpdate.ini");
    std::filesystem::remove_all(installation->root() + "lib");
    {
        App app;
        app.start();
        app.SetSlot("x");
        // Values set beforehand are cleared by a load that finds no update file.
        app.UpdateUser = "left";
        app.UpdatePassword = "over";
        app.LoadUpdateSettings();
        EXPECT_EQ(app.UpdateUrl, "");
        EXPECT_EQ(app.GetProgramVersion(), "");
        EXPECT_EQ(app.UpdateUser, "");
        EXPECT_EQ(app.UpdatePassword, "");
        // The folder is made again for the updater to fill.
        EXPECT_TRUE(std::filesystem::is_directory(installation->root() + "lib"));
    }
}

TEST_F(UserSettings, TheRootDatabaseVersionComesFromTheStartedLibrary) {
    App app;
    app.start();
    // Before the library is started, there is no root database version.
    EXPECT_EQ(app.GetRootDbVersion(), "");
    delete engineSettingsBlock;
    engineSettingsBlock = nullptr;
    ASSERT_EQ(StartEngine(), 0);
    // The started library reports the installed root database's version, the same kInstalledDb
    // that the update window tests expect.
    EXPECT_EQ(app.GetRootDbVersion(), "2024.07.01");
    StopEngine();
}

}  // namespace
