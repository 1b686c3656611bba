// No PIN, PUK or password typed into the PIN and PUK dialog or the options
// dialog reaches a file in clear: not the settings, not the library's
// settings, not the trace that the installation's "ssl/trace" turns on.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "desktop_installation.h"
#include "dialog_probes.h"
#include "engine_bridge.h"
#include "ostrova.h"
#include "scripted_prompts.h"
#include "softhsm.h"
#include "temp_dir.h"
#include "text_conversion.h"
#include "trace_log.h"

namespace {

using desktoptest::ConfigDialog;
using desktoptest::PinPukDialog;

// Fixture whose destructor runs after every test body, a failed ASSERT included, so the trace
// mode, the engine and the settings block never leak into the next test.
class SecretsTest : public ::testing::Test {
protected:
    ~SecretsTest() override {
        TRACE_setDebugMode(0);
        StopEngine();
        // The block is deleted and then nulled, so a later delete of the same pointer is harmless.
        delete engineSettingsBlock;
        engineSettingsBlock = nullptr;
    }
    testkit::DesktopInstallation installation;
};

TEST_F(SecretsTest, NoTypedCodeOrPasswordIsInAnyFile) {
    testkit::pkcs11::SoftHsm hsm;
    // The second value is the PIN and the third the PUK, as the ChangePin and ChangePuk rows below
    // show by typing them as the current codes.
    hsm.createToken({"Carta", "31415926", "16180339"});
    installation.writeTokenList({{"SoftHSM", testkit::pkcs11::kSoftHsmModule}});
    // The folder must exist before StartTraceLog runs, because its presence is what turns the
    // trace on.
    std::filesystem::create_directories(installation.root() + "ssl/trace");
    Ostrova& app = desktop::app();
    // The calls run in this order: languages, home folder, engine settings (0 means success),
    // install folder, then settings, and only then the trace log, which needs the home folder.
    ASSERT_TRUE(app.LoadLanguages(FromUtf8((installation.root() + "lib/languages.xml").c_str())));
    app.ReadHomeDir();
    ASSERT_EQ(app.ReadEngineSettings(), 0);
    app.ReadInstallDir();
    app.LoadSettings();
    ASSERT_TRUE(StartTraceLog(FromUtf8(installation.root().c_str()), app.GetHomeDir()));

    struct Change {
        PinPukMode mode;
        const char *code, *newCode;
    };
    // The three changes chain: the PUK becomes 14142135, and that new PUK is then typed to unblock
    // the PIN into 17320508.
    for (const Change& c : {Change{ChangePin, "31415926", "27182818"}, Change{ChangePuk, "16180339", "14142135"},
                            Change{UnblockPin, "14142135", "17320508"}}) {
        SCOPED_TRACE(c.newCode);
        // Each change scripts exactly one box, the success notice, answered with OK.
        testkit::ScriptedPrompts prompts(
            {{"Operazione eseguita con successo", "Attenzione", wxOK | wxICON_INFORMATION, wxOK}});
        PinPukDialog dialog(nullptr, c.mode);
        ASSERT_TRUE(dialog.selectTheCard());
        dialog.type(c.code, c.newCode, c.newCode);
        dialog.click(dialog.m_confirm);
    }
    {
        // No box is scripted, so saving the options must show none.
        testkit::ScriptedPrompts prompts;
        ConfigDialog dialog(nullptr);
        dialog.m_tsaPassword->SetValue("TsaSegreta1");
        dialog.m_proxyPassword->SetValue("ProxySegreta2");
        dialog.m_socks5Password->SetValue("SocksSegreta3");
        dialog.click(dialog.m_save);
        // The password reached the application, so it was in memory while the files below were
        // written.
        ASSERT_EQ(app.GetSocks5Password(), "SocksSegreta3");
    }
    // The engine is stopped before any file is read, so whatever it writes on closing is also
    // searched.
    StopEngine();

    const std::string trace = installation.userFile("tolm.log");
    ASSERT_TRUE(testkit::fileExists(trace));
    // The trace was on during the changes.
    EXPECT_NE(testkit::readFile(trace).find("Chiusura eseguita"), std::string::npos);
    // Every code typed, old and new, and all three passwords.
    const std::vector<std::string> secrets = {"31415926", "27182818",    "16180339",      "14142135",
                                              "17320508", "TsaSegreta1", "ProxySegreta2", "SocksSegreta3"};
    size_t files = 0;
    // Both the home and the installation trees are walked recursively; only regular files are
    // read.
    for (const std::string& top : {installation.home(), installation.root()}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(top)) {
            if (!entry.is_regular_file()) continue;
            ++files;
            const std::string bytes = testkit::readFile(entry.path().string());
            for (const std::string& secret : secrets)
                EXPECT_EQ(bytes.find(secret), std::string::npos) << secret << " in " << entry.path();
        }
    }
    // The settings, the library's settings and the trace were all looked at.
    EXPECT_TRUE(testkit::fileExists(installation.userFile("config.ini")));
    EXPECT_TRUE(testkit::fileExists(installation.userFile("OstrovaCore.ini")));
    // More than three files read shows that the walk did more than find the three files checked
    // above.
    EXPECT_GT(files, 3u);
}

}  // namespace
