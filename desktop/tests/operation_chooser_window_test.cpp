// The operation chooser under the harness's display: its window, the codes
// its buttons end it with, what each shows first, where "Verifica" opens
// the files (document windows here, or the first instance's), and that
// nothing runs after the close box. Documents open in stand-in windows that
// record their loads; the first instance is a hand-over server in the test.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wx/statbox.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "builtin_images.h"
#include "desktop_installation.h"
#include "engine_bridge.h"
#include "first_instance.h"
#include "grown_size.h"
#include "handover_channel.h"
#include "handover_queue.h"
#include "main_frame.h"
#include "marking_world.h"
#include "operation_chooser.h"
#include "ostrova.h"
#include "scoped_env.h"
#include "scripted_prompts.h"
#include "stub_documents.h"
#include "temp_dir.h"
#include "text_conversion.h"
#include "tsa_server.h"
#include "wait_until.h"
#include "window_environment.h"
#include "wx_strings.h"
#include "operation_probes.h"

namespace {

using desktoptest::click;
using desktoptest::Chooser;
using desktoptest::wx;
using desktoptest::FirstInstance;
using testkit::ScriptedBox;
using testkit::gui::waitUntil;

// Clicks button once the chooser's modal loop shows it; ShowModal's code.
int clickWhenShown(Chooser& chooser, std::function<void()> act) {
    // Queued before ShowModal, so it runs from within the chooser's own modal loop; it waits for
    // IsModal first so the click reaches a dialog that can end the loop.
    wxTheApp->CallAfter([&chooser, act] {
        EXPECT_TRUE(waitUntil([&] { return chooser.IsModal(); }));
        act();
    });
    // Returns only once something ends the modal loop; that code is what the test checks.
    return chooser.ShowModal();
}

class OperationChooser : public ::testing::Test {
protected:
    // runtime is declared before runtimeVariable, so the folder exists before XDG_RUNTIME_DIR
    // points at it for the fixture's lifetime.
    OperationChooser() : runtimeVariable("XDG_RUNTIME_DIR", runtime.path().c_str()) {
        // Checked first so a later fixture in the same process does not add a second PNG handler.
        if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
        InitBitmaps();
        // Earlier tests' xdg-open calls are dropped, so shellCalls sees only this test's.
        testkit::gui::windowEnvironment().xdgOpen().clear();
    }
    ~OperationChooser() override {
        // The document list is emptied and the frame closed first; then the fixture waits until
        // every stub document window is gone and no hand-over connection is live.
        OpenDocuments.clear();
        if (frame != nullptr) frame->Close(true);
        EXPECT_TRUE(waitUntil([&] { return documents.alive.empty(); }));
        EXPECT_TRUE(waitUntil([] { return ServerConnection::Live() == 0; }));
    }
    void makeFrame() {
        frame = new frmMain(nullptr);
        // Code that looks up the main window through theMainFrame finds this frame.
        theMainFrame = frame;
    }
    std::string file(const std::string& name) const {
        // Each file holds "content of " and its name, e.g. file("a.pdf") writes "content of a.pdf"
        // and returns its full path.
        testkit::writeFile(dir.file(name), "content of " + name);
        return dir.file(name);
    }
    // (path, second path) of each document loaded so far.
    std::vector<std::pair<std::string, std::string>> loads() const {
        std::vector<std::pair<std::string, std::string>> all;
        for (const auto& load : documents.loads)
            all.push_back({load.path.utf8_string(), load.secondPath.utf8_string()});
        return all;
    }
    testkit::gui::FakeXdgOpen::Calls shellCalls() const { return testkit::gui::windowEnvironment().xdgOpen().calls(); }

    testkit::TempDir runtime;
    testkit::ScopedEnv runtimeVariable;
    testkit::TempDir dir;
    desktoptest::StubDocuments documents;
    frmMain* frame = nullptr;
};

TEST_F(OperationChooser, ShowsItsWindow) {
    Chooser chooser(nullptr, wxArrayString());
    EXPECT_EQ(chooser.GetTitle(), "Scegli Operazione");
    // The designed 196 by 190, grown by whatever this toolkit needs.
    EXPECT_EQ(chooser.GetSize(), desktoptest::grownSize(&chooser, wxSize(196, 190)));
    EXPECT_NE(chooser.GetWindowStyleFlag() & wxSTAY_ON_TOP, 0);
    wxBitmap icon;
    icon.CopyFromIcon(chooser.GetIcon());
    // Only the size of the icon is compared with the "vellumark" resource.
    EXPECT_EQ(icon.ConvertToImage().GetSize(), GetBitmapResource("vellumark").ConvertToImage().GetSize());
    const std::vector<wxButton*> buttons = {chooser.m_sign, chooser.m_mark, chooser.m_signAndMark, chooser.m_verify};
    const std::vector<wxString> labels = {"Firma", "Marca", "Marca e Firma", "Verifica"};
    for (size_t i = 0; i < buttons.size(); ++i) {
        EXPECT_EQ(buttons[i]->GetLabel(), labels[i]);
        // The form's 90 pixels, or what the label needs on this toolkit.
        EXPECT_EQ(buttons[i]->GetSize().GetWidth(), std::max(90, buttons[i]->GetBestSize().GetWidth()));
        // Each button sits inside a static box labelled "Scegli".
        auto* box = dynamic_cast<wxStaticBox*>(buttons[i]->GetParent());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->GetLabel(), "Scegli");
    }
}

class MarkingChooser : public OperationChooser {
protected:
    // The installation is built from options() that trust the authority's root; the loopback TSA
    // signs with the shared authority's tsa credential.
    MarkingChooser() : installation(options()), tsa(desktoptest::markAuthority().tsa) {
        EXPECT_TRUE(desktop::app().LoadLanguages(wx(installation.root() + "lib/languages.xml")));
        // The engine starts before the save mode and the TSA URL are set on the app.
        EXPECT_EQ(StartEngine(), 0);
        desktop::app().SetSaveMode("0");
        desktop::app().SetTsaUrl(wx(tsa.url()));
    }
    ~MarkingChooser() override { StopEngine(); }
    static testkit::DesktopInstallation::Options options() {
        testkit::DesktopInstallation::Options o;
        // The only extra trusted root is the mark authority's.
        o.roots = {&desktoptest::markAuthority().root};
        return o;
    }
    testkit::DesktopInstallation installation;
    testkit::TsaServer tsa;
};

TEST_F(MarkingChooser, MarkShowsNothingFirstAndAnnouncesOnlyWhatWasWritten) {
    makeFrame();
    const wxArrayString files = [&] {
        wxArrayString f;
        f.push_back(wx(file("a.pdf")));
        // A plain file and an envelope: below, the plain one gets "a.pdf.tsr" and the envelope
        // "b.pdf.m7m".
        f.push_back(wx(file("b.pdf.p7m")));
        return f;
    }();
    {
        testkit::ScriptedPrompts prompts(
            std::vector<ScriptedBox>{{"Marcatura eseguita con successo", "Firma", wxOK | wxICON_INFORMATION, wxOK}});
        Chooser chooser(frame, files);
        // Mark ends with code 1, and only after writing is the single success box shown, with no
        // parent.
        EXPECT_EQ(clickWhenShown(chooser, [&] { click(chooser.m_mark); }), 1);
        ASSERT_EQ(prompts.shown().size(), 1u);
        EXPECT_EQ(prompts.shown()[0].parent, nullptr);
    }
    EXPECT_TRUE(testkit::fileExists(dir.file("a.pdf.tsr")));
    EXPECT_TRUE(testkit::fileExists(dir.file("b.pdf.m7m")));
    EXPECT_TRUE(loads().empty()) << "nothing is shown before marking";
    EXPECT_TRUE(shellCalls().empty());

    // A batch that writes nothing has no success box.
    std::remove(dir.file("a.pdf.tsr").c_str());
    std::remove(dir.file("b.pdf.m7m").c_str());
    // With no TSA URL the batch writes nothing, so the only box is the configuration warning and
    // no success box follows.
    desktop::app().SetTsaUrl("");
    testkit::ScriptedPrompts prompts(std::vector<ScriptedBox>{
        {"E' necessario configurare la TSA dal menu Opzioni", "Attenzione", wxOK | wxICON_INFORMATION, wxOK}});
    Chooser chooser(frame, files);
    // The code is still 1 even though nothing was written.
    EXPECT_EQ(clickWhenShown(chooser, [&] { click(chooser.m_mark); }), 1);
}

TEST_F(OperationChooser, TheCloseBoxRunsNothing) {
    makeFrame();
    wxArrayString files;
    files.push_back(wx(file("a.pdf")));
    files.push_back(wx(file("b.p7m")));
    // An empty script: no box is expected while the chooser runs.
    testkit::ScriptedPrompts nothing{std::vector<ScriptedBox>{}};
    Chooser chooser(frame, files);
    // The close box ends the loop with wxID_CANCEL, not a button's code.
    EXPECT_EQ(clickWhenShown(chooser, [&] { chooser.Close(); }), wxID_CANCEL);
    EXPECT_TRUE(loads().empty());
    EXPECT_TRUE(shellCalls().empty());
    // Only the two inputs remain; nothing was written beside them.
    EXPECT_EQ(desktoptest::filesUnder(dir.path()).size(), 2u);
}

TEST_F(OperationChooser, VerifyInTheFirstInstanceResolvesAndOpens) {
    makeFrame();
    // x.p7m lives in a separate "start" folder and is passed by its relative name.
    mkdir(dir.file("start").c_str(), 0700);
    testkit::writeFile(dir.file("start/x.p7m"), "x");
    const std::string plain = file("y.pdf"), mark = file("z.TSR");
    {
        // StartDir is the working folder at start-up.
        const std::string here = std::filesystem::current_path();
        // ReadInstallDir runs while "start" is the working folder, recording it as StartDir;
        // moving the working folder to dir afterwards shows that "x.p7m" resolves against
        // StartDir, not the current folder.
        std::filesystem::current_path(dir.file("start"));
        desktop::app().ReadInstallDir();
        std::filesystem::current_path(dir.path());
        wxArrayString files;
        for (const std::string& f : {std::string("x.p7m"), plain, mark}) files.push_back(wx(f));
        testkit::ScriptedPrompts nothing{std::vector<ScriptedBox>{}};
        Chooser chooser(frame, files);
        // Verify ends the chooser with 0.
        EXPECT_EQ(clickWhenShown(chooser, [&] { click(chooser.m_verify); }), 0);
        // The working folder is restored before the scope ends so later tests are unaffected.
        std::filesystem::current_path(here);
    }
    using Load = std::pair<std::string, std::string>;
    // The relative name becomes start/x.p7m; absolute paths, including the upper-case ".TSR" mark,
    // load unchanged, each with an empty second path.
    EXPECT_EQ(loads(), (std::vector<Load>{{dir.file("start") + "/x.p7m", ""}, {plain, ""}, {mark, ""}}));
    EXPECT_TRUE(shellCalls().empty());
}

TEST_F(OperationChooser, VerifyInALaterInstanceHandsThePathsOverAsGiven) {
    // The hand-over server is up before the chooser, so Verify hands the paths to it instead of
    // opening windows here.
    FirstInstance first;
    wxArrayString files;
    for (const char* f : {"x.p7m", "/nowhere/y.pdf"}) files.push_back(f);
    testkit::ScriptedPrompts nothing{std::vector<ScriptedBox>{}};
    Chooser chooser(nullptr, files);
    EXPECT_EQ(clickWhenShown(chooser, [&] { click(chooser.m_verify); }), 0);
    // The server's "ready", then a "conversation" and a "path" line for each file, with the
    // relative name and the missing file passed unchanged.
    const std::vector<std::string> expected = {"ready", "conversation", "path x.p7m", "conversation",
                                               "path /nowhere/y.pdf"};
    // The lines arrive asynchronously, so the test waits for the full count before comparing.
    EXPECT_TRUE(waitUntil([&] { return first.lines().size() >= expected.size(); }));
    EXPECT_EQ(first.lines(), expected);
}

}  // namespace
