// Start-up in-process under the harness's display, one row per way it ends,
// with the real library, a test installation and SoftHSM2 behind a counting
// copy of the test module; the splash; the real program's second start.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/image.h>
#include "instance_lock.h"

#include <filesystem>
#include <string>
#include <vector>

#include "desktop_installation.h"
#include "engine_bridge.h"
#include "fault_module_kit.h"
#include "free_port.h"
#include "halvard.h"
#include "handover_client_run.h"
#include "handover_queue.h"
#include "main_frame.h"
#include "offline_question.h"
#include "ostrova.h"
#include "running_program.h"
#include "scoped_env.h"
#include "scripted_prompts.h"
#include "softhsm.h"
#include "start_up.h"
#include "start_up_windows.h"
#include "text_conversion.h"
#include "wait_until.h"

namespace {

using testkit::gui::waitUntil;

const wxString kOfflineQuestion =
    FromUtf8("Non \xC3\xA8 stato possibile connettersi ad internet\nPassare alla modalit\xC3\xA0 OffLine ?");

class StartUpTest : public ::testing::Test {
protected:
    // XDG_RUNTIME_DIR points at this test's folder, so hand-over sockets never meet another test's
    // or the user's own; any settings block left behind is dropped before start-up builds one.
    StartUpTest() : runtimeVariable("XDG_RUNTIME_DIR", runtime.path().c_str()), module(modules.path(), "carta") {
        delete engineSettingsBlock;
        engineSettingsBlock = nullptr;
        desktop::installStartUpWindows();
        desktop::StartUpHooks& hooks = desktop::startUpHooks();
        // The original hooks are captured by value so each wrapper counts or records and then
        // chains to the real behaviour.
        const auto makeSplash = hooks.makeSplash;
        hooks.makeSplash = [this, makeSplash](const wxString& picture) {
            ++splashesAsked;
            splash = makeSplash(picture);
            return splash.get();
        };
        const auto showMainFrame = hooks.showMainFrame;
        hooks.showMainFrame = [this, showMainFrame](frmMain* frame) {
            // beforeShowing runs before the real hook, while start-up is still before showing its
            // main window.
            if (beforeShowing) beforeShowing();
            showMainFrame(frame);
            shown = frame;
        };
        // Start-up changes the working directory, so it is saved here and restored in the
        // destructor.
        launch = std::filesystem::current_path();
    }
    ~StartUpTest() override {
        // The main window is closed first, so the wait below for every top-level window to go can
        // succeed.
        if (frmMain* frame = desktop::app().GetMainFrame()) frame->Close(true);
        // A start-up that failed leaves its splash to its own 6 s time-out,
        // which the real program never waits for: it ends.
        if (splash) splash->Close(true);
        StopEngine();
        SET_NetworkFunction(nullptr);
        std::filesystem::current_path(launch);
        // The next test starts only when all windows, including the splash, have gone.
        EXPECT_TRUE(waitUntil([] { return wxTopLevelWindows.empty(); }));
    }
    // Start-up with the program name and these arguments.
    bool start(const std::vector<std::string>& arguments = {}) {
        // argv[0] is the program name, followed by the arguments.
        args = {"Vellumark"};
        args.insert(args.end(), arguments.begin(), arguments.end());
        pointers.clear();
        // The pointers point into args, a member, so they stay valid for as long as app.argv uses
        // them.
        for (std::string& a : args) pointers.push_back(a.data());
        pointers.push_back(nullptr);
        Ostrova& app = desktop::app();
        app.argc = static_cast<int>(args.size());
        app.argv.Init(app.argc, pointers.data());
        return app.OnInit();
    }
    // The first hand-over service of this user.
    std::string socket() const { return runtime.file(desktop::InstanceName().utf8_string() + ".10000"); }
    testkit::DesktopInstallation::Options withModule() {
        testkit::DesktopInstallation::Options options;
        options.tokens = std::vector<testkit::pkcs11::TokenEntry>{{"Carta", module.path()}};
        return options;
    }

    // The hand-over's sockets, of this test only.
    testkit::TempDir runtime;
    testkit::ScopedEnv runtimeVariable;
    testkit::pkcs11::SoftHsm hsm;
    testkit::TempDir modules;
    testkit::pkcs11::FaultModule module;
    std::filesystem::path launch;
    std::vector<std::string> args;
    std::vector<char*> pointers;
    int splashesAsked = 0;
    // wxWeakRef becomes null once the splash window is destroyed, which lets the tests see whether
    // it closed.
    wxWeakRef<wxWindow> splash;
    std::function<void()> beforeShowing;
    frmMain* shown = nullptr;
};

TEST_F(StartUpTest, UnreadableSettingsShowOneBoxAndStartNothing) {
    testkit::DesktopInstallation installation(withModule());
    installation.installDataFiles();
    // Without the settings file, start-up must fail with one error box that has no parent.
    std::filesystem::remove(installation.registryFile());
    {
        testkit::ScriptedPrompts prompts(
            {{"Software non installato correttamente\nrieseguire l'installazione Errore.-291", "Errore",
              wxOK | wxICON_ERROR, wxOK}});
        EXPECT_FALSE(start());
        ASSERT_EQ(prompts.shown().size(), 1u);
        EXPECT_EQ(prompts.shown()[0].parent, nullptr);
    }
    // Nothing was started: no settings block and the module never loaded.
    EXPECT_EQ(engineSettingsBlock, nullptr);
    EXPECT_FALSE(module.loaded());
    // The network question is in place already.
    // Asked before the language table was loaded: without its letters.
    testkit::ScriptedPrompts prompts({{"Non  stato possibile connettersi ad internet\nPassare alla modalit OffLine ?",
                                       "Stato Connessione...", wxYES_NO | wxICON_QUESTION, wxNO}});
    // A port that was just free has nothing listening on it, so the download fails and raises the
    // network question scripted above, answered No.
    const std::string url = "http://127.0.0.1:" + std::to_string(testkit::freeTcpPort()) + "/x.crl";
    unsigned char* data = nullptr;
    unsigned int size = 0;
    URL_Download_v2(url.c_str(), &data, &size, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                    nullptr, nullptr, nullptr, nullptr, 0, false, true, nullptr);
}

TEST_F(StartUpTest, NoTokenListEndsSilently) {
    testkit::DesktopInstallation::Options options;
    // No token list at all: start-up ends with no box, the library never started and no main
    // window.
    options.tokens = std::nullopt;
    testkit::DesktopInstallation installation(options);
    installation.installDataFiles();
    testkit::ScriptedPrompts prompts;
    EXPECT_FALSE(start());
    EXPECT_EQ(engineStarted, 0);
    EXPECT_EQ(shown, nullptr);
}

TEST_F(StartUpTest, NoLanguageTableEndsSilently) {
    testkit::DesktopInstallation installation(withModule());
    installation.installDataFiles();
    std::filesystem::remove(installation.root() + "lib/languages.xml");
    testkit::ScriptedPrompts prompts;
    EXPECT_FALSE(start());
    EXPECT_EQ(shown, nullptr);
    // The first instance's server went with this end.
    EXPECT_FALSE(std::filesystem::exists(socket()));
    EXPECT_TRUE(module.loaded());  // started, never stopped on this way out
}

// A table nested 160,000 deep (the toolkit would crash freeing its tree):
// refused before a tree is built, and start-up ends as without a table.
TEST_F(StartUpTest, ALanguageTableNestedTooDeepEndsSilently) {
    testkit::DesktopInstallation installation(withModule());
    installation.installDataFiles();
    std::string deep = "<languages>";
    // 160,000 nested elements, never closed.
    for (int i = 0; i < 160000; ++i) deep += "<g>";
    testkit::writeFile(installation.root() + "lib/languages.xml", deep + "<entry id=\"1\">x</entry>");
    testkit::ScriptedPrompts prompts;
    EXPECT_FALSE(start());
    EXPECT_EQ(shown, nullptr);
    EXPECT_FALSE(std::filesystem::exists(socket()));
}

TEST_F(StartUpTest, ALaterInstanceEndsWithoutAMainWindow) {
    testkit::DesktopInstallation installation(withModule());
    installation.installDataFiles();
    // The first instance: the real program, with the same user folder and lock.
    testkit::gui::RunningProgram first(
        {VELLUMARK_PROGRAM},
        {{{"OSTROVA_REGISTRY_FILE", installation.registryFile()}, {"USERPROFILE", installation.home()}}, {}});
    ASSERT_NE(first.waitForWindow("Vellumark"), 0u) << first.output();
    struct stat before {};
    ASSERT_EQ(lstat(socket().c_str(), &before), 0);
    testkit::ScriptedPrompts prompts;
    EXPECT_FALSE(start());
    // No server here: the first instance's socket is still its own.
    struct stat after {};
    ASSERT_EQ(lstat(socket().c_str(), &after), 0);
    // The same inode shows the socket was neither removed nor recreated by the later start.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(desktop::app().GetMainFrame(), nullptr);
    EXPECT_EQ(theMainFrame, nullptr);
    EXPECT_EQ(shown, nullptr);
    // The library was started and is left as it is.
    EXPECT_TRUE(module.loaded());
    // The later instance never finalised the module.
    EXPECT_EQ(module.calls("C_Finalize"), 0u);
    first.stop();
}

TEST_F(StartUpTest, ANormalRunShowsTheMainWindowAndItsEndStopsTheLibrary) {
    testkit::DesktopInstallation installation(withModule());
    installation.installDataFiles();
    testkit::ScriptedPrompts prompts;
    ASSERT_TRUE(start());
    Ostrova& app = desktop::app();
    ASSERT_NE(app.GetMainFrame(), nullptr);
    EXPECT_EQ(shown, app.GetMainFrame());
    EXPECT_TRUE(app.GetMainFrame()->IsShown());
    // Start-up keeps the folder it was launched from and then moves into the installation's bin
    // folder.
    EXPECT_EQ(LocalBytes(app.GetStartDir()), launch.string());
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(installation.root() + "bin"));
    EXPECT_FALSE(desktop::splash().isOpen());
    EXPECT_TRUE(module.loaded());
    EXPECT_TRUE(std::filesystem::exists(socket()));
    // OnExit must finalise the module, remove the hand-over socket and release the lock, so a new
    // lock sees no other instance running.
    app.OnExit();
    EXPECT_FALSE(module.initialised());
    EXPECT_FALSE(std::filesystem::exists(socket()));
    desktop::InstanceLock next(desktop::InstanceName().utf8_string());
    EXPECT_FALSE(next.IsAnotherRunning());
}

TEST_F(StartUpTest, DocumentsHandedOverDuringStartUpOpenOnceTheMainWindowIsShown) {
    testkit::DesktopInstallation installation(withModule());
    installation.installDataFiles();
    const std::string path = installation.home() + "/consegnato.pdf";
    testkit::writeFile(path, "x");
    // Handed over before the main window is shown: accepted with "OK", but for 300 ms nothing
    // opens.
    beforeShowing = [&] {
        EXPECT_EQ(desktoptest::handOver({path}).replies, std::vector<std::string>{"OK"});
        EXPECT_FALSE(waitUntil([] { return !OpenDocuments.empty(); }, std::chrono::milliseconds(300)));
    };
    testkit::ScriptedPrompts prompts;
    ASSERT_TRUE(start());
    // Once the window is shown, the document opens exactly once.
    EXPECT_TRUE(waitUntil([&] { return OpenDocuments.count(FromUtf8(path.c_str())) == 1; }));
    OpenDocuments.clear();
}

// The splash by the first argument.
struct SplashCase {
    // name names the instance, arguments follow the program name, splash tells whether the splash
    // is asked for, and openWhenShown whether it is still open just before the main window is
    // shown.
    const char* name;
    std::vector<std::string> arguments;
    bool splash;
    // Plain paths close it before the main window is shown.
    bool openWhenShown;
};
class SplashTest : public StartUpTest, public ::testing::WithParamInterface<SplashCase> {};

TEST_P(SplashTest, OnlyAnOptionSuppressesTheSplash) {
    testkit::DesktopInstallation installation(withModule());
    installation.installDataFiles();
    testkit::ScriptedPrompts prompts;
    bool openWhileStarting = false;
    beforeShowing = [&] { openWhileStarting = desktop::splash().isOpen(); };
    ASSERT_TRUE(start(GetParam().arguments));
    EXPECT_EQ(splashesAsked, GetParam().splash ? 1 : 0);
    EXPECT_EQ(openWhileStarting, GetParam().openWhenShown);
    // Start-up closed it at its end.
    EXPECT_FALSE(desktop::splash().isOpen());
}

// A program-name argument keeps the splash like no argument; a document closes it early; options,
// even unknown ones, suppress it.
INSTANTIATE_TEST_SUITE_P(Arguments, SplashTest,
                         ::testing::Values(SplashCase{"none", {}, true, true},
                                           SplashCase{"document", {"doc.pdf"}, true, false},
                                           SplashCase{"program", {"Vellumark"}, true, true},
                                           SplashCase{"unknown_option", {"-x"}, false, false},
                                           SplashCase{"option", {"-s7"}, false, false}),
                         [](const ::testing::TestParamInfo<SplashCase>& info) { return info.param.name; });

TEST_F(StartUpTest, WithoutThePictureThereIsNoSplashAndStartUpGoesOn) {
    testkit::DesktopInstallation installation(withModule());
    installation.installDataFiles();
    // The splash's picture is removed from the installation.
    std::filesystem::remove(installation.root() + "bin/logo.png");
    testkit::ScriptedPrompts prompts;
    ASSERT_TRUE(start());
    EXPECT_EQ(splashesAsked, 1);
    // The hook was asked once but made no window, and start-up still succeeded.
    EXPECT_EQ(splash.get(), nullptr);
}

TEST_F(StartUpTest, ASplashThatClosedItselfIsNeverTouched) {
    testkit::DesktopInstallation installation(withModule());
    installation.installDataFiles();
    testkit::ScriptedPrompts prompts;
    beforeShowing = [&] {
        // As its time-out would: it closes, and is gone after idle time.
        ASSERT_NE(splash.get(), nullptr);
        // The splash is closed the way its own time-out would close it, then the test waits until
        // it is destroyed and the weak reference is null.
        splash->Close(true);
        EXPECT_TRUE(waitUntil([&] { return splash.get() == nullptr; }));
    };
    ASSERT_TRUE(start());
    EXPECT_FALSE(desktop::splash().isOpen());
}

// Records whether the splash was open when the question came.
class SplashWatchingPrompts : public testkit::ScriptedPrompts {
public:
    using testkit::ScriptedPrompts::ScriptedPrompts;
    int MessageBox(const wxString& text, const wxString& caption, long style, wxWindow* parent) override {
        splashOpen = desktop::splash().isOpen();
        return testkit::ScriptedPrompts::MessageBox(text, caption, style, parent);
    }
    // Starts true, so a question that is never asked fails the check.
    bool splashOpen = true;
};

TEST_F(StartUpTest, TheNetworkQuestionClosesTheSplashFirst) {
    testkit::DesktopInstallation installation(withModule());
    installation.installDataFiles();
    // The language table is loaded first, so the question comes with its full text,
    // kOfflineQuestion.
    EXPECT_TRUE(desktop::app().LoadLanguages(FromUtf8((installation.root() + "lib/languages.xml").c_str())));
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
    desktop::splash().hold(
        desktop::startUpHooks().makeSplash(FromUtf8((installation.root() + "bin/logo.png").c_str())));
    ASSERT_TRUE(desktop::splash().isOpen());
    SplashWatchingPrompts prompts({{kOfflineQuestion, "Stato Connessione...", wxYES_NO | wxICON_QUESTION, wxNO}});
    // No is answered and yields 0; the splash must already be closed when the box comes up.
    EXPECT_EQ(AskOfflineMode(), 0);
    EXPECT_FALSE(prompts.splashOpen);
}

TEST(VellumarkProgram, ASecondStartByTheSameUserEndsWithoutAWindow) {
    testkit::TempDir runtime;
    testkit::ScopedEnv runtimeVariable("XDG_RUNTIME_DIR", runtime.path().c_str());
    testkit::pkcs11::SoftHsm hsm;
    testkit::DesktopInstallation installation;
    installation.installDataFiles();
    const testkit::gui::ProgramOptions options{
        {{"OSTROVA_REGISTRY_FILE", installation.registryFile()}, {"USERPROFILE", installation.home()}}, {}};
    testkit::gui::RunningProgram first({VELLUMARK_PROGRAM}, options);
    ASSERT_NE(first.waitForWindow("Vellumark"), 0u) << first.output();
    // A second start by the same user, with an option so no splash is asked for.
    testkit::gui::RunningProgram second({VELLUMARK_PROGRAM, "-x"}, options);
    const auto end = second.waitForExit();
    ASSERT_TRUE(end.has_value());
    EXPECT_FALSE(end->signalled);
    // It exits normally with code 255, not through a signal, and the first instance keeps running.
    EXPECT_EQ(end->exitCode, 255) << second.output();
    EXPECT_TRUE(first.running());
    first.stop();
}

}  // namespace
