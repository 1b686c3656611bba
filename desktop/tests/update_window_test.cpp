// The self-update dialog, the main window's update entry and start-up's
// update question under the harness's display, with the real library, a
// test installation and the update server's double on loopback.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wx/app.h>
#include "grown_size.h"
#include "instance_lock.h"
#include <wx/stattext.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "builtin_images.h"
#include "desktop_installation.h"
#include "engine_bridge.h"
#include "halvard.h"
#include "handover_channel.h"
#include "handover_client_run.h"
#include "handover_queue.h"
#include "main_frame.h"
#include "ostrova.h"
#include "rootdb_kit.h"
#include "running_program.h"
#include "scoped_env.h"
#include "scripted_prompts.h"
#include "start_up.h"
#include "stub_documents.h"
#include "temp_dir.h"
#include "text_conversion.h"
#include "update_dialog.h"
#include "update_server.h"
#include "update_thread.h"
#include "wait_until.h"

namespace {

using testkit::ScriptedBox;
using testkit::ScriptedPrompts;
using testkit::gui::waitUntil;
using testkit::update::description;
using testkit::update::Reply;

const char* const kInstalledDb = "2024.07.01";
const char* const kFailed = "Errore nella procedura di aggiornamento.";
const char* const kCompleted = "Aggiornamento completato con successo.";
const char* const kQuestion = "Sono stati trovati aggiornamenti\nAggiornare ?";

int stayOnline() { return 0; }

// An updater that waits until the program that started it (the probe, or
// this test program) is gone before it leaves its mark.
std::string updaterScript(const std::string& marker, bool waitForProbe) {
    return std::string("#!/bin/sh\n") +
           (waitForProbe ? "while kill -0 \"$OSTROVA_PROBE_PID\" 2>/dev/null; do sleep 0.05; done\n" : "") +
           // Written beside and renamed: the test sees the marker only once it is whole.
           "echo ran > '" + marker + ".part' && mv '" + marker + ".part' '" + marker + "'\n";
}

class UpdateWindowTest : public ::testing::Test {
protected:
    UpdateWindowTest() {
        // The PNG handler is registered only when absent, so each new fixture does not add another
        // one before InitBitmaps.
        if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
        InitBitmaps();
    }
    ~UpdateWindowTest() override {
        // The engine is stopped and the network function cleared, and every top-level window must
        // be gone, so the next test starts from a clean toolkit state.
        StopEngine();
        SET_NetworkFunction(nullptr);
        EXPECT_TRUE(waitUntil([] { return wxTopLevelWindows.empty(); }));
    }
    void SetUp() override {
        // The updaters and root databases below are signed with test signers, so the tests only
        // make sense when the build carries the test anchors.
        if (!testkit::update::testAnchorAvailable() || !testkit::rootdb::testAnchorAvailable())
            GTEST_SKIP() << "built with a real update or root database anchor";
    }
    // The installation asking the double at "/update.xml", the library
    // started, the application's settings loaded as start-up loads them.
    void install(const std::string& version = "2.0") {
        testkit::DesktopInstallation::Options options;
        // The update group points the installation at this fixture's server double, with the
        // version given (2.0 unless a test asks otherwise) and an empty user and password.
        options.updateSettings = "[Ostrova]\nUpdateUrl=" + server.url("/update.xml") + "\nVersion=" + version +
                                 "\nUpdateUser=\nUpdatePassword=\n";
        installation = std::make_unique<testkit::DesktopInstallation>(options);
        installation->installDataFiles();
        // The engine settings block is dropped and nulled before the reads below, as
        // TheRootDatabaseVersionComesFromTheStartedLibrary also does before StartEngine.
        delete engineSettingsBlock;
        engineSettingsBlock = nullptr;
        // Home folder, engine settings and installation folder are read in the same order start-up
        // uses, before the library is started and the languages and settings are loaded.
        Ostrova& app = desktop::app();
        app.ReadHomeDir();
        app.ReadEngineSettings();
        app.ReadInstallDir();
        ASSERT_EQ(StartEngine(), 0);
        ASSERT_TRUE(app.LoadLanguages(FromUtf8((installation->root() + "lib/languages.xml").c_str())));
        app.LoadSettings();
        app.LoadUpdateSettings();
        // stayOnline always returns 0; the fixture's destructor sets the network function back to
        // null.
        SET_NetworkFunction(stayOnline);
    }
    std::string signedUpdater(const std::string& script) const {
        // Version "2.1" matches the program version that the descriptions in these tests offer
        // above the installed 2.0.
        return testkit::update::signUpdater(script, testkit::update::testSigner(), "2.1");
    }
    // Returns the label of the dialog's first static-text child, which holds the status line, or
    // "(none)" when the dialog has none.
    static wxString statusOf(wxDialog* dialog) {
        for (wxWindow* child : dialog->GetChildren())
            if (auto* text = dynamic_cast<wxStaticText*>(child)) return text->GetLabel();
        return "(none)";
    }

    testkit::update::UpdateServer server;
    std::unique_ptr<testkit::DesktopInstallation> installation;
};

TEST_F(UpdateWindowTest, TheDialogsLookAndItsStatusTexts) {
    // A held description keeps the worker busy while the codes are posted.
    server.put("/update.xml", Reply{404, "", ""});
    // Holding the 404 keeps the worker's request to the double pending until release(), so the
    // codes posted below reach a dialog whose worker is still running.
    server.hold();
    install();
    auto* dialog = new frmUpdate(nullptr);
    EXPECT_EQ(dialog->GetTitle(), "Aggiornamento in corso...");
    // grownSize adjusts the 263 x 145 base size for this display, so the expectation holds under
    // the harness's fonts.
    EXPECT_EQ(dialog->GetSize(), desktoptest::grownSize(dialog, wxSize(263, 145)));
    // Caption and stay-on-top must be set while the close box stays clear; the mask keeps other
    // style bits out of the check.
    EXPECT_EQ(dialog->GetWindowStyleFlag() & (wxCAPTION | wxSTAY_ON_TOP | wxCLOSE_BOX), wxCAPTION | wxSTAY_ON_TOP);
    // The built-in "vellumark" at 16 x 16.
    ASSERT_EQ(dialog->GetIcons().GetIconCount(), 1u);
    EXPECT_EQ(dialog->GetIcons().GetIconByIndex(0).GetSize(), wxSize(16, 16));
    EXPECT_EQ(statusOf(dialog), "Inizio Aggiornamento....");
    // The request has to reach the double before any code is posted, so the worker is known to be
    // inside its fetch.
    ASSERT_TRUE(waitUntil([&] { return !server.requests().empty(); }));

    std::vector<wxString> seen;
    bool closedWhileRunning = true;
    // Each CallAfter is queued behind the code posted just before it, so each entry of seen
    // records the label after that code was handled.
    auto note = [&] { dialog->CallAfter([&] { seen.push_back(statusOf(dialog)); }); };
    PostUpdateProgress(dialog, DownloadStarted);
    note();
    PostUpdateProgress(dialog, DownloadFinished);
    note();
    PostUpdateProgress(dialog, RootDbDownloadStarted);
    note();
    // 99 is no known code, so the label stays as RootDbDownloadStarted left it; that is why the
    // last two expected entries are the same text.
    PostUpdateProgress(dialog, 99);
    note();
    dialog->CallAfter([&] {
        // No close box, and a window manager's close is refused meanwhile.
        EXPECT_FALSE(dialog->Close(false));
        // Still modal after the refused Close means the dialog was not ended, so this stays false.
        closedWhileRunning = !dialog->IsModal();
    });
    PostUpdateProgress(dialog, UpdateFailed);
    // The scripted prompts expect exactly the failure box, with this caption and style, and answer
    // OK; ShowModal then ends with 0.
    ScriptedPrompts prompts({{kFailed, "Errore", wxOK | wxICON_ERROR, wxOK}});
    EXPECT_EQ(dialog->ShowModal(), 0);
    ASSERT_EQ(prompts.shown().size(), 1u);
    // The failure box must be parented to the dialog, not to a main window.
    EXPECT_EQ(prompts.shown()[0].parent, dialog);
    EXPECT_EQ(seen, (std::vector<wxString>{"Inizio Scaricamento...", "Finito Scaricamento...",
                                           "Inizio Scaricamento Root...", "Inizio Scaricamento Root..."}));
    EXPECT_FALSE(closedWhileRunning);
    // Destroyed only once its worker has ended.
    server.release();
    dialog->Destroy();
    // Ten seconds is given because the worker first has to finish its released request.
    EXPECT_TRUE(waitUntil([] { return wxTopLevelWindows.empty(); }, std::chrono::seconds(10)));
}

TEST_F(UpdateWindowTest, EachFinalCodeEndsTheDialog) {
    testkit::TempDir dir;
    const std::string marker = dir.file("ran");
    const std::string script = dir.file("updater.sh");
    testkit::writeFile(script, updaterScript(marker, false));
    // The script has to be executable for the "updater started" case; plain.txt is left as a
    // non-executable text file so starting it fails.
    chmod(script.c_str(), 0700);
    const std::string notProgram = dir.file("plain.txt");
    testkit::writeFile(notProgram, "not a program");
    struct Case {
        const char* name;
        int code;
        std::string path;
        const char* box;  // nullptr: none
        const char* caption;
        long style;
        int result;
    };
    // Only a started updater ends the dialog with 1; every other final code ends it with 0 after a
    // box, and an empty path with RunDownloaded counts as a failure.
    const Case cases[] = {
        {"completed", UpdateCompleted, "", kCompleted, "Aggiornamenti", wxOK | wxICON_INFORMATION, 0},
        {"failed", UpdateFailed, "", kFailed, "Errore", wxOK | wxICON_ERROR, 0},
        {"updater started", RunDownloaded, script, nullptr, "", 0, 1},
        {"updater does not start", RunDownloaded, notProgram, kFailed, "Errore", wxOK | wxICON_ERROR, 0},
        {"no path", RunDownloaded, "", kFailed, "Errore", wxOK | wxICON_ERROR, 0},
    };
    server.put("/update.xml", Reply{404, "", ""});
    install();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no recorded requests and a held description, so the wait below
        // sees this case's own worker request.
        server.forgetRequests();
        server.hold();
        auto* dialog = new frmUpdate(nullptr);
        ASSERT_TRUE(waitUntil([&] { return !server.requests().empty(); }));
        PostUpdateProgress(dialog, c.code, FromUtf8(c.path.c_str()));
        std::vector<ScriptedBox> script;
        // A case with no box gets an empty script, so any message box shown would not match it.
        if (c.box != nullptr) script.push_back(ScriptedBox{c.box, c.caption, c.style, wxOK});
        ScriptedPrompts prompts(script);
        EXPECT_EQ(dialog->ShowModal(), c.result);
        for (const auto& shown : prompts.shown()) EXPECT_EQ(shown.parent, dialog);
        server.release();
        dialog->Destroy();
        EXPECT_TRUE(waitUntil([] { return wxTopLevelWindows.empty(); }, std::chrono::seconds(10)));
    }
    // The marker is checked once after the loop; only the "updater started" case runs the script,
    // and its waitUntil covers the time the script takes to write the marker.
    EXPECT_TRUE(waitUntil([&] { return std::filesystem::exists(marker); }));
}

TEST_F(UpdateWindowTest, ARealRunInstallsTheDatabaseOrReportsTheFailure) {
    testkit::rootdb::Database db;
    // 2025.01.01 is newer than the installed 2024.07.01, while the program version offered equals
    // the installed 2.0 and no updater URL is given, so only the database is offered.
    db.version = "2025.01.01";
    const std::string served =
        testkit::rootdb::signEnvelope(testkit::rootdb::rootDbBytes(db), testkit::rootdb::testSigner());
    // The description's database URL points at the signed envelope served below.
    server.put("/update.xml", description("2.0", "", "2025.01.01", server.url("/root.db.p7m").c_str()));
    server.put("/root.db.p7m", served);
    install();
    {
        ScriptedPrompts prompts({{kCompleted, "Aggiornamenti", wxOK | wxICON_INFORMATION, wxOK}});
        frmUpdate dialog(nullptr);
        EXPECT_EQ(dialog.ShowModal(), 0);
    }
    // The installed root database file must hold exactly the served envelope's bytes.
    EXPECT_EQ(testkit::readFile(installation->root() + "db/root.db.p7m"), served);
    // The same description again: nothing different, a failure.
    {
        ScriptedPrompts prompts({{kFailed, "Errore", wxOK | wxICON_ERROR, wxOK}});
        frmUpdate dialog(nullptr);
        EXPECT_EQ(dialog.ShowModal(), 0);
    }
}

// A document handed over while the dialog's worker is in the library opens
// only once the dialog has ended, back in the main loop.
TEST_F(UpdateWindowTest, AHandOverDuringTheDialogOpensAfterIt) {
    server.put("/update.xml", Reply{404, "", ""});
    server.hold();
    install();
    testkit::TempDir runtime;
    // The hand-over socket is created under this temporary runtime folder, so the test neither
    // uses nor disturbs a real instance's socket.
    testkit::ScopedEnv runtimeVariable("XDG_RUNTIME_DIR", runtime.path().c_str());
    // StubDocuments records every document load and every document still alive, so the test can
    // see when the handed-over file opens.
    desktoptest::StubDocuments documents;
    auto* frame = new frmMain(nullptr);
    // The IPC server routes incoming hand-overs to this main frame.
    auto handover = std::make_unique<IPCServer>(desktop::InstanceName(), frame);
    desktop::setMainWindowShown(true);
    const std::string path = runtime.file("consegnato.p7m");
    testkit::writeFile(path, "x");

    // 99 is only an initial value that the check at the end would reject if the dialog's callback
    // never ran.
    size_t loadsDuringTheDialog = 99;
    // The dialog is run from inside the application's main loop, so the hand-over reaches the same
    // loop a running program would use.
    wxTheApp->CallAfter([&] {
        {
            ScriptedPrompts prompts({{kFailed, "Errore", wxOK | wxICON_ERROR, wxOK}});
            frmUpdate dialog(nullptr);
            dialog.CallAfter([&] {
                // The client must get "OK", meaning the hand-over was accepted while the modal
                // dialog was still up.
                EXPECT_EQ(desktoptest::handOver({path}).replies, std::vector<std::string>{"OK"});
                loadsDuringTheDialog = documents.loads.size();
                server.release();  // the worker's failure ends the dialog
            });
            EXPECT_EQ(dialog.ShowModal(), 0);
            // At the moment ShowModal returns, the handed-over document must still be unopened.
            EXPECT_TRUE(documents.loads.empty());
        }
        // Back in the main loop the queued hand-over is handled, and only then is the loop ended.
        EXPECT_TRUE(waitUntil([&] { return !documents.loads.empty(); }));
        wxTheApp->ExitMainLoop();
    });
    wxTheApp->MainLoop();
    EXPECT_EQ(loadsDuringTheDialog, 0u);
    ASSERT_EQ(documents.loads.size(), 1u);
    EXPECT_EQ(documents.loads[0].path.utf8_string(), path);

    // The hand-over server is removed and the open documents cleared before the frame closes, so
    // the wait below ends once every stub document is gone.
    handover.reset();
    OpenDocuments.clear();
    frame->Close(true);
    EXPECT_TRUE(waitUntil([&] { return documents.alive.empty(); }));
}

class UpdateMenuTest : public UpdateWindowTest {
protected:
    void clickUpdates(frmMain* frame) {
        // The entry is looked up under the help menu first, then in every menu by findAnywhere.
        const int id = frame->GetMenuBar()->FindMenuItem("Aiuto", "A&ggiornamenti");
        menuId = id != wxNOT_FOUND ? id : findAnywhere(frame);
        ASSERT_NE(menuId, wxNOT_FOUND);
        wxCommandEvent click(wxEVT_MENU, menuId);
        // ProcessWindowEvent handles the click synchronously, so the scripted prompts are still in
        // scope while the handler asks its questions.
        frame->ProcessWindowEvent(click);
    }
    static int findAnywhere(frmMain* frame) {
        for (size_t m = 0; m < frame->GetMenuBar()->GetMenuCount(); ++m) {
            const int id = frame->GetMenuBar()->GetMenu(m)->FindItem("A&ggiornamenti");
            if (id != wxNOT_FOUND) return id;
        }
        return wxNOT_FOUND;
    }
    // Holds the last id that clickUpdates found, or wxNOT_FOUND before any click.
    int menuId = wxNOT_FOUND;
};

TEST_F(UpdateMenuTest, NothingFoundOrDeclinedLeavesTheWindowOpen) {
    // Program 2.0 and database kInstalledDb are exactly what is installed, so nothing newer is
    // found.
    server.put("/update.xml", description("2.0", "", kInstalledDb, ""));
    install();
    wxWeakRef<frmMain> frame(new frmMain(nullptr));
    {
        ScriptedPrompts prompts(
            {{"Non sono stati trovati aggiornamenti..", "Aggiornamenti...", wxOK | wxICON_INFORMATION, wxOK}});
        clickUpdates(frame.get());
        ASSERT_EQ(prompts.shown().size(), 1u);
        // The "nothing found" box is parented to the main frame.
        EXPECT_EQ(prompts.shown()[0].parent, frame.get());
    }
    // Offering 2.1 with an updater URL makes the same click ask the update question instead.
    server.put("/update.xml", description("2.1", server.url("/u").c_str(), kInstalledDb, ""));
    {
        ScriptedPrompts prompts({{kQuestion, "Aggiornamenti...", wxYES_NO | wxICON_QUESTION, wxNO}});
        clickUpdates(frame.get());
        ASSERT_EQ(prompts.shown().size(), 1u);
        // Unlike the "nothing found" box, the question has no parent window.
        EXPECT_EQ(prompts.shown()[0].parent, nullptr);
    }
    // The weak reference is still set, so the frame was not destroyed after either answer.
    EXPECT_TRUE(frame);
    // The question fetched the description; No fetched nothing more.
    for (const auto& request : server.requests()) EXPECT_EQ(request.path, "/update.xml");
    frame->Close(true);
}

TEST_F(UpdateMenuTest, AStartedUpdaterClosesTheMainWindow) {
    testkit::TempDir dir;
    const std::string marker = dir.file("ran");
    server.put("/update.xml", description("2.1", server.url("/u").c_str(), kInstalledDb, ""));
    server.put("/u", signedUpdater(updaterScript(marker, false)));
    install();
    wxWeakRef<frmMain> frame(new frmMain(nullptr));
    frame->Show();
    bool closeAsked = false;
    // Skip lets the frame's own close handling run after the flag is set.
    frame->Bind(wxEVT_CLOSE_WINDOW, [&](wxCloseEvent& event) {
        closeAsked = true;
        event.Skip();
    });
    {
        ScriptedPrompts prompts({{kQuestion, "Aggiornamenti...", wxYES_NO | wxICON_QUESTION, wxYES}});
        clickUpdates(frame.get());
    }
    EXPECT_TRUE(closeAsked);
    // The weak reference becomes null once the frame has been destroyed.
    EXPECT_TRUE(waitUntil([&] { return !frame; }));
    EXPECT_TRUE(waitUntil([&] { return std::filesystem::exists(marker); }));
}

// Start-up's question in a program of its own: the updater runs once that
// program has ended; a later instance checks but does not ask.
TEST_F(UpdateWindowTest, StartUpStartsTheUpdaterWhichRunsAfterTheProgramEnded) {
    testkit::TempDir dir;
    const std::string marker = dir.file("ran");
    server.put("/update.xml", description("2.1", server.url("/u").c_str(), kInstalledDb, ""));
    // Passing true makes the script wait until the probe process has exited before writing the
    // marker.
    server.put("/u", signedUpdater(updaterScript(marker, true)));
    install();
    StopEngine();
    // The probe's own socket folder: as a first instance it serves hand-overs
    // until it ends for the updater.
    testkit::TempDir runtime;
    // The probes get this installation's registry file and home folder, and the temporary runtime
    // folder that holds their socket and lock.
    const testkit::gui::ProgramOptions environment{{{"OSTROVA_REGISTRY_FILE", installation->registryFile()},
                                                    {"USERPROFILE", installation->home()},
                                                    {"XDG_RUNTIME_DIR", runtime.path()}},
                                                   {}};
    {
        // Another instance holds the lock (beside the probe's sockets): this
        // one checks, asks nothing.
        testkit::ScopedEnv sameFolder("XDG_RUNTIME_DIR", runtime.path().c_str());
        // This test process takes the instance lock itself, so the probe started next sees another
        // instance running.
        desktop::InstanceLock first(desktop::InstanceName().utf8_string());
        ASSERT_FALSE(first.IsAnotherRunning());
        testkit::gui::RunningProgram later({UPDATE_START_PROBE}, environment);
        const auto end = later.waitForExit();
        ASSERT_TRUE(end);
        EXPECT_EQ(later.output().find("asked:"), std::string::npos) << later.output();
        EXPECT_NE(later.output().find("ended at start-up"), std::string::npos) << later.output();
        // The later instance fetched only the description: one request, and no updater download.
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(server.requests()[0].path, "/update.xml");
    }
    server.forgetRequests();
    // With the lock released, this probe is the first instance and is asked the update question.
    testkit::gui::RunningProgram probe({UPDATE_START_PROBE}, environment);
    const auto end = probe.waitForExit();
    ASSERT_TRUE(end);
    EXPECT_FALSE(end->signalled);
    // The probe must have exited with code 255 rather than being killed by a signal.
    EXPECT_EQ(end->exitCode, 255) << probe.output();
    EXPECT_NE(probe.output().find("asked: Sono stati trovati aggiornamenti\nAggiornare ?"), std::string::npos)
        << probe.output();
    // Neither "went on to the main window" nor any other text containing "main window" may be
    // printed.
    EXPECT_EQ(probe.output().find("main window"), std::string::npos) << probe.output();
    EXPECT_EQ(server.requests().size(), 3u);  // the check, the worker's description, the updater
    // The marker appears only once the probe has exited, since the updater script waits for its
    // pid.
    EXPECT_TRUE(waitUntil([&] { return std::filesystem::exists(marker); }));
    EXPECT_EQ(testkit::readFile(marker), "ran\n");
    // Its hand-over socket and its lock file went with it.
    EXPECT_TRUE(std::filesystem::is_empty(runtime.path()));
}

}  // namespace
