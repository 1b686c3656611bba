// The roads that sign and then time-mark, and the operations the wizard and
// the chooser start, with SoftHSM2 cards, the loopback authority, the
// prompt fake and the real library: where every ".m7m" lands, what is
// shown first, what opens afterwards, and that the private temporary
// folder and the output folders hold nothing more after any road,
// cancellations included. Documents open in stand-in windows that record
// their loads.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wx/radiobox.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine_bridge.h"
#include "first_instance.h"
#include "main_frame.h"
#include "marking_world.h"
#include "operation_chooser.h"
#include "operation_wizard.h"
#include "ostrova.h"
#include "scoped_env.h"
#include "sign_and_mark.h"
#include "signing_operations.h"
#include "signing_world.h"
#include "stub_documents.h"
#include "temp_names.h"
#include "text_conversion.h"
#include "tsa_server.h"
#include "wait_until.h"
#include "when_modal.h"
#include "window_environment.h"
#include "wizard_operation.h"
#include "wx_strings.h"
#include "operation_probes.h"

namespace {

using desktoptest::buttonOf;
using desktoptest::click;
using desktoptest::Chooser;
using desktoptest::Step1;
using desktoptest::Step2;
using desktoptest::wx;
using desktoptest::envelopeOfJoin;
using desktoptest::expectMarkOf;
using desktoptest::filesUnder;
using desktoptest::signedContent;
using desktoptest::temporaryFiles;
using desktoptest::whenModal;
using desktoptest::FirstInstance;
using testkit::ScriptedBox;
using testkit::ScriptedFolder;
using testkit::ScriptedOpenFile;
using testkit::ScriptedPin;
using testkit::ScriptedPrompt;
using testkit::gui::waitUntil;

const long kInfo = wxOK | wxICON_INFORMATION;
const ScriptedBox kCancelled{"Operazione annullata dall'utente.", "Attenzione", kInfo, wxOK};
const ScriptedBox kSignFailed{"Errore in fase di firma.", "Errore", wxOK | wxICON_ERROR, wxOK};
const ScriptedBox kSignedAndMarked{"Firma e Marca eseguita con successo", "Firma", kInfo, wxOK};
// The second field is the answer; "-1" there, as in the cancelled rows, stands for the user
// cancelling.
const ScriptedPin kPin{"", "12345678"};

wxArrayString list(const std::vector<std::string>& paths) {
    wxArrayString texts;
    for (const std::string& path : paths) texts.push_back(wx(path));
    return texts;
}

std::vector<std::string> bytesOf(const wxArrayString& paths) {
    std::vector<std::string> all;
    for (const wxString& path : paths) all.push_back(LocalBytes(path));
    return all;
}

// Fixture over the signing world with one SoftHSM card, the loopback time authority and three
// empty folders "a", "b" and "out" in the test folder.
class SignAndMark : public desktoptest::SigningWorld {
protected:
    // runtime is declared before runtimeVariable, so the folder exists when its path is read here,
    // and on teardown the variable is restored before the folder goes.
    SignAndMark() : runtimeVariable("XDG_RUNTIME_DIR", runtime.path().c_str()), tsa(desktoptest::markAuthority().tsa) {
        install({{"SoftHSM", testkit::pkcs11::kSoftHsmModule}});
        configureCard(cardA, signerA.keyId, "SoftHSM");
        desktop::app().SetTsaUrl(wx(tsa.url()));
        desktop::app().SetTsaPolicy("");
        for (const char* folder : {"a", "b", "out"}) mkdir(dir.file(folder).c_str(), 0700);
        // Shell calls recorded by earlier tests would otherwise count in this one.
        testkit::gui::windowEnvironment().xdgOpen().clear();
    }
    // Open documents are cleared before the frame closes, and the wait lasts until every stub
    // document window has gone; the global is then nulled so nothing reaches the destroyed frame.
    ~SignAndMark() override {
        OpenDocuments.clear();
        if (frame != nullptr) frame->Close(true);
        EXPECT_TRUE(waitUntil([&] { return documents.alive.empty(); }));
        theMainFrame = nullptr;
    }
    // The global main-frame pointer must follow the frame, since the roads tested here look it up.
    void makeFrame() {
        frame = new frmMain(nullptr);
        theMainFrame = frame;
    }
    // The folders a road may write in, and the private temporary folder.
    struct Snapshot {
        std::set<std::string> work, temporary;
    };
    Snapshot snapshot() const { return {filesUnder(dir.path()), temporaryFiles()}; }
    // Nothing but added (relative to the test folder) appeared anywhere.
    void expectOnlyAdded(const Snapshot& before, const std::vector<std::string>& added) const {
        std::set<std::string> expected = before.work;
        for (const std::string& name : added) expected.insert(name);
        // Compares whole sets, so a missing output fails as surely as an extra one.
        EXPECT_EQ(filesUnder(dir.path()), expected);
        EXPECT_EQ(temporaryFiles(), before.temporary) << "no temporary envelope or mark is left";
    }
    // The ".m7m" holds an envelope of input's bytes, signed, and its mark.
    void expectSignedAndMarked(const std::string& m7m, const std::string& input) const {
        // envelopeOfJoin pulls the signed envelope out of the ".m7m", whose content must equal the
        // input's bytes.
        EXPECT_EQ(signedContent(envelopeOfJoin(m7m)), testkit::readFile(input)) << m7m;
    }
    std::vector<std::pair<std::string, std::string>> loads() const {
        std::vector<std::pair<std::string, std::string>> all;
        for (const auto& load : documents.loads)
            all.push_back({load.path.utf8_string(), load.secondPath.utf8_string()});
        return all;
    }
    testkit::gui::FakeXdgOpen::Calls shellCalls() const { return testkit::gui::windowEnvironment().xdgOpen().calls(); }
    // Waits for count calls of the shell fake (each call ends on its own time).
    testkit::gui::FakeXdgOpen::Calls shellCallsOnce(size_t count) const {
        EXPECT_TRUE(waitUntil([&] { return shellCalls().size() >= count; }));
        return shellCalls();
    }

    testkit::TempDir runtime;
    testkit::ScopedEnv runtimeVariable;
    testkit::TsaServer tsa;
    desktoptest::StubDocuments documents;
    frmMain* frame = nullptr;
};

TEST_F(SignAndMark, CommandLineRoadMarksEachSignedFileIntoItsOwnName) {
    makeFrame();
    const std::string a = file("a/x.pdf"), missing = dir.file("a/manca.pdf"), c = file("b/y.pdf");
    const std::string out = dir.file("out");
    struct Row {
        const char* name;
        const char* saveMode;
        std::vector<ScriptedPrompt> script;
        std::vector<std::string> written;  // relative to the test folder
        size_t shown;                      // files opened with the shell
    };
    // The missing middle input makes signing fail once (kSignFailed), and the two real files give
    // one success box. With mode "1" the folder question starts in the first input's folder.
    // Inputs are shown with the shell, the missing one included, except when the folder question
    // is cancelled; a cancelled PIN still shows all three.
    const std::vector<Row> rows = {
        {"the folder chosen, the second signing failing",
         "1",
         {ScriptedFolder{"Scegli una directory", wx(dir.file("a")), wx(out)}, kPin, kSignFailed, kSignedAndMarked},
         {"out/x.pdf.m7m", "out/y.pdf.m7m"},
         3},
        {"beside each input", "0", {kPin, kSignFailed, kSignedAndMarked}, {"a/x.pdf.m7m", "b/y.pdf.m7m"}, 3},
        {"the folder question cancelled: nothing shown",
         "1",
         {ScriptedFolder{"Scegli una directory", wx(dir.file("a")), ""}, kCancelled},
         {},
         0},
        {"the PIN cancelled", "0", {ScriptedPin{"", "-1"}, kCancelled}, {}, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testkit::gui::windowEnvironment().xdgOpen().clear();
        // The save mode is set before the snapshot, and every row sets its own mode.
        desktop::app().SetSaveMode(row.saveMode);
        const Snapshot before = snapshot();
        wxArrayString written;
        {
            desktoptest::WatchedPrompts prompts(row.script);
            // The returned paths list only what was written, in input order, skipping the missing
            // file.
            written = SignAndMarkFiles(frame, list({a, missing, c}));
            EXPECT_EQ(prompts.boxesUnderNotice, 0);
        }
        std::vector<std::string> expected;
        for (const std::string& w : row.written) expected.push_back(dir.file(w));
        EXPECT_EQ(bytesOf(written), expected);
        // Index 0 is a's output and any other is c's; no row writes more than two files.
        for (size_t i = 0; i < expected.size(); ++i) expectSignedAndMarked(expected[i], i == 0 ? a : c);
        expectOnlyAdded(before, row.written);
        if (row.shown > 0) {
            // Exactly one shell call per input, in the order given.
            EXPECT_EQ(shellCallsOnce(row.shown), (testkit::gui::FakeXdgOpen::Calls{{a}, {missing}, {c}}));
        } else {
            EXPECT_TRUE(shellCalls().empty());
        }
        // Outputs are removed so the next row starts from the same folder contents.
        for (const std::string& w : row.written) std::remove(dir.file(w).c_str());
    }
}

// The chooser's sign-and-mark writes each ".m7m" beside its input even with save mode "1" and
// "out" chosen.
TEST_F(SignAndMark, ChooserRoadWritesBesideEachInputWhateverTheFolder) {
    makeFrame();
    const std::string a = file("a/x.pdf"), missing = dir.file("a/manca.pdf"), c = file("b/y.pdf");
    // The marking's folder question starts in this folder, where the temporary envelope lies.
    const wxString temporary = GetTempDirectory();
    struct Row {
        const char* name;
        std::vector<ScriptedPrompt> script;
        std::vector<std::string> written;
    };
    // SaveMode "1": asked by the signing, then by the marking, which starts
    // in the temporary envelope's folder; only a cancel matters.
    const std::vector<Row> rows = {
        {"both folders chosen",
         {kPin, ScriptedFolder{"Scegli una directory", wx(dir.file("a")), wx(dir.file("out"))}, kSignFailed,
          ScriptedFolder{"Scegli una directory", temporary, wx(dir.file("out"))}, kSignedAndMarked},
         {"a/x.pdf.m7m", "b/y.pdf.m7m"}},
        {"the marking's folder cancelled",
         {kPin, ScriptedFolder{"Scegli una directory", wx(dir.file("a")), wx(dir.file("out"))}, kSignFailed,
          ScriptedFolder{"Scegli una directory", temporary, ""}, kCancelled},
         {}},
        {"the signing's folder cancelled",
         {kPin, ScriptedFolder{"Scegli una directory", wx(dir.file("a")), ""}, kCancelled},
         {}},
    };
    desktop::app().SetSaveMode("1");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Snapshot before = snapshot();
        {
            desktoptest::WatchedPrompts prompts(row.script);
            Chooser chooser(frame, list({a, missing, c}));
            // CallAfter runs once ShowModal's loop is turning; it waits until the chooser is modal
            // and then clicks, since clicking earlier would have no modal loop to end.
            wxTheApp->CallAfter([&] {
                EXPECT_TRUE(waitUntil([&] { return chooser.IsModal(); }));
                click(chooser.m_signAndMark);
            });
            // The chooser ends its modal loop with 1 whichever way the operation ended.
            EXPECT_EQ(chooser.ShowModal(), 1);
            EXPECT_EQ(prompts.boxesUnderNotice, 0);
        }
        for (const std::string& w : row.written)
            expectSignedAndMarked(dir.file(w), dir.file(w.substr(0, w.size() - 4)));
        expectOnlyAdded(before, row.written);
        for (const std::string& w : row.written) std::remove(dir.file(w).c_str());
    }
}

// Signing from the chooser first shows every file: an envelope opens in the main window or is
// passed to the running first instance, while other files go to the shell; each input is then
// signed into its name plus ".p7m".
TEST_F(SignAndMark, ChooserSignShowsTheFilesFirstThenSigns) {
    const std::string envelope = file("a/x.p7m"), pdf = file("a/y.pdf");
    for (bool firstInstance : {true, false}) {
        SCOPED_TRACE(firstInstance ? "with the main window" : "in a later instance");
        testkit::gui::windowEnvironment().xdgOpen().clear();
        // With no frame made in this branch, frame stays null and the chooser gets no parent.
        std::unique_ptr<FirstInstance> other;
        if (firstInstance)
            makeFrame();
        else
            other = std::make_unique<FirstInstance>();
        {
            desktoptest::WatchedPrompts prompts(
                {kPin, ScriptedBox{"Firma eseguita con successo", "Firma", kInfo, wxOK}});
            Chooser chooser(frame, list({envelope, pdf}));
            wxTheApp->CallAfter([&] {
                EXPECT_TRUE(waitUntil([&] { return chooser.IsModal(); }));
                click(chooser.m_sign);
            });
            EXPECT_EQ(chooser.ShowModal(), 1);
        }
        if (firstInstance) {
            EXPECT_EQ(loads(), (std::vector<std::pair<std::string, std::string>>{{envelope, ""}}));
        } else {
            EXPECT_TRUE(waitUntil([&] { return other->lines().size() >= 3; }));
            // The later instance sends these three lines to the first instance, the envelope's
            // path last.
            EXPECT_EQ(other->lines(), (std::vector<std::string>{"ready", "conversation", "path " + envelope}));
        }
        EXPECT_EQ(shellCallsOnce(1), (testkit::gui::FakeXdgOpen::Calls{{pdf}}));
        // The envelope "a/x.p7m" is itself signed again, into "a/x.p7m.p7m".
        EXPECT_EQ(signedContent(testkit::readFile(envelope + ".p7m")), testkit::readFile(envelope));
        EXPECT_EQ(signedContent(testkit::readFile(pdf + ".p7m")), testkit::readFile(pdf));
        std::remove((envelope + ".p7m").c_str());
        std::remove((pdf + ".p7m").c_str());
        // The frame is closed here so the second pass, as a later instance, really runs without a
        // main window.
        if (frame != nullptr) {
            OpenDocuments.clear();
            frame->Close(true);
            frame = nullptr;
            theMainFrame = nullptr;
        }
    }

    // Nothing signed: no success box.
    desktoptest::WatchedPrompts prompts({ScriptedPin{"", "-1"}, kCancelled});
    Chooser chooser(nullptr, list({pdf}));
    wxTheApp->CallAfter([&] {
        EXPECT_TRUE(waitUntil([&] { return chooser.IsModal(); }));
        click(chooser.m_sign);
    });
    EXPECT_EQ(chooser.ShowModal(), 1);
}

// Step 1 chose path (through "..."), step 2 shows operation selected.
struct WizardSteps {
    // One is built before two, as declared; clicking "..." answers the open-file prompt with path
    // and its folder, the dialog having started in the last folder used.
    WizardSteps(frmMain* frame, const std::string& path, int operation) : one(frame), two(frame, wx(path)) {
        testkit::ScriptedPrompts prompts(std::vector<ScriptedPrompt>{
            ScriptedOpenFile{{"Seleziona un file..", desktop::app().GetLastDir(), "Tutti i file (*.*)|*", ""},
                             {wx(path), wx(path).BeforeLast('/')}}});
        click(one.m_browse);
        two.m_operation->SetSelection(operation);
    }
    Step1 one;
    Step2 two;
};

TEST_F(SignAndMark, WizardOperationsOpenTheirResult) {
    makeFrame();
    const std::string pdf = file("a/x.pdf");
    using Load = std::pair<std::string, std::string>;
    struct Row {
        const char* name;
        int operation;
        const char* saveMode;
        std::function<std::string()> path;  // the file chosen in step 1
        std::vector<ScriptedPrompt> script;
        std::vector<std::string> added;  // relative to the test folder
        std::vector<Load> opened;
    };
    const std::vector<Row> rows = {
        {"sign", OpSignFile, "0", [&] { return pdf; }, {kPin}, {"a/x.pdf.p7m"}, {{pdf + ".p7m", ""}}},
        {"time-mark: the mark opens with its file",
         OpTimeMarkFile,
         "0",
         [&] { return pdf; },
         {},
         {"a/x.pdf.tsr"},
         {{pdf + ".tsr", pdf}}},
        {"add a signature",
         OpAddSignature,
         "0",
         [&] {
             // Signing first turns step 1's choice into the envelope "x.pdf.p7m"; the wizard then
             // asks where to save, the name exists, and replacing it is confirmed.
             desktoptest::WatchedPrompts prompts({kPin});
             return LocalBytes(SignFiles(nullptr, list({pdf}), wxArrayString(), true)[0]);
         },
         {kPin,
          testkit::ScriptedSavePath{
              {"Salva Busta Firmata.", wx(dir.file("a")), "File firmati digitalmente (*.p7m)|*.p7m", wx(pdf + ".p7m")},
              false,
              wx(pdf + ".p7m")},
          ScriptedBox{wx(pdf + ".p7m") + FromUtf8(" esiste gi\xC3\xA0.\nSostituirlo?"), "Salva Busta Firmata.",
                      wxYES_NO | wxICON_WARNING, wxYES}},
         {"a/x.pdf.p7m"},
         {{pdf + ".p7m", ""}}},
        {"sign and mark: beside the source after a folder was chosen",
         OpSignAndMark,
         "1",
         [&] { return pdf; },
         {kPin, ScriptedFolder{"Scegli una directory", wx(dir.file("a")), wx(dir.file("out"))}},
         {"a/x.pdf.m7m"},
         {{pdf + ".m7m", ""}}},
        {"sign and mark: the folder question cancelled",
         OpSignAndMark,
         "1",
         [&] { return pdf; },
         {kPin, ScriptedFolder{"Scegli una directory", wx(dir.file("a")), ""}, kCancelled},
         {},
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        desktop::app().SetSaveMode(row.saveMode);
        // The path is built before the snapshot, so the envelope made for "add a signature"
        // already counts as existing and the set check does not count it twice.
        const std::string path = row.path();
        const Snapshot before = snapshot();
        documents.loads.clear();
        // The steps are built after the snapshot and after the loads are cleared, so anything they
        // do is counted for this row.
        WizardSteps steps(frame, path, row.operation);
        {
            desktoptest::WatchedPrompts prompts(row.script);
            RunWizardOperation(frame, &steps.one, &steps.two);
            EXPECT_EQ(prompts.boxesUnderNotice, 0);
        }
        EXPECT_EQ(loads(), row.opened);
        std::set<std::string> expected = before.work;
        for (const std::string& name : row.added) expected.insert(name);
        EXPECT_EQ(filesUnder(dir.path()), expected);
        EXPECT_EQ(temporaryFiles(), before.temporary);
        // The mark must fit the original file, the same pair that opened together above.
        if (row.operation == OpTimeMarkFile) expectMarkOf(pdf + ".tsr", pdf);
        if (row.operation == OpSignAndMark && !row.added.empty()) expectSignedAndMarked(pdf + ".m7m", pdf);
        for (const std::string& w : row.added) std::remove(dir.file(w).c_str());
    }

    // A missing step runs nothing.
    WizardSteps steps(frame, pdf, OpTimeMarkFile);
    // An empty script: any prompt at all fails.
    testkit::ScriptedPrompts nothing{std::vector<ScriptedBox>{}};
    // Either step missing must run nothing, so no mark is written and nothing opens.
    RunWizardOperation(frame, nullptr, &steps.two);
    RunWizardOperation(frame, &steps.one, nullptr);
    EXPECT_FALSE(testkit::fileExists(pdf + ".tsr"));
    EXPECT_TRUE(documents.loads.empty());
}

// The main window's wizard entries: step 1, on 1 step 2, on 1 the operation.
TEST_F(SignAndMark, TheMainWindowRunsTheWizard) {
    makeFrame();
    const std::string pdf = file("a/x.pdf");
    desktop::app().SetSaveMode("0");
    desktop::app().SetLastDir(wx(dir.file("a")));
    // drive waits for the next step-1 window; with finish false it just closes it, otherwise it
    // picks the file and queues the step-2 handler before pressing "Avanti", so that handler is
    // ready when step 2 appears.
    const auto drive = [&](bool finish) {
        whenModal<frmWizzard1>([&, finish](frmWizzard1* one) {
            if (!finish) {
                one->Close();
                return;
            }
            {
                testkit::ScriptedPrompts prompts(std::vector<ScriptedPrompt>{
                    ScriptedOpenFile{{"Seleziona un file..", wx(dir.file("a")), "Tutti i file (*.*)|*", ""},
                                     {wx(pdf), wx(dir.file("a"))}}});
                click(buttonOf(one, "..."));
            }
            whenModal<frmWizzard2>([](frmWizzard2* two) {
                for (wxWindow* child : two->GetChildren())
                    if (auto* radio = dynamic_cast<wxRadioBox*>(child)) radio->SetSelection(OpTimeMarkFile);
                click(buttonOf(two, "Avanti"));
            });
            click(buttonOf(one, "Avanti"));
        });
    };
    for (const bool menu : {false, true}) {
        SCOPED_TRACE(menu ? "the menu item" : "the tool");
        documents.loads.clear();
        drive(true);
        testkit::ScriptedPrompts nothing{std::vector<ScriptedBox>{}};
        // The menu entry's identifier is found by its label under "&File"; the tool uses ID_WIZARD
        // directly, and both must reach the same wizard.
        wxCommandEvent event(menu ? wxEVT_MENU : wxEVT_TOOL,
                             menu ? frame->GetMenuBar()->FindMenuItem("&File", "Procedura Guidata")
                                  : static_cast<int>(frmMainI::ID_WIZARD));
        frame->ProcessWindowEvent(event);
        // One pass of the wizard opens the mark together with its file.
        EXPECT_EQ(loads(), (std::vector<std::pair<std::string, std::string>>{{pdf + ".tsr", pdf}}));
        expectMarkOf(pdf + ".tsr", pdf);
        std::remove((pdf + ".tsr").c_str());
    }
    // Step 1 closed: nothing more.
    documents.loads.clear();
    // Closing step 1 must end the wizard with nothing loaded and no mark written.
    drive(false);
    testkit::ScriptedPrompts nothing{std::vector<ScriptedBox>{}};
    wxCommandEvent event(wxEVT_TOOL, frmMainI::ID_WIZARD);
    frame->ProcessWindowEvent(event);
    EXPECT_TRUE(documents.loads.empty());
    EXPECT_FALSE(testkit::fileExists(pdf + ".tsr"));
}

}  // namespace
