// The command line in-process under the harness's display, with the real
// library over a test installation: the join, the usage box's rows, plain
// paths and selection lists in a first instance, and the real program as a
// later instance handing its paths over to this one.
#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/weakref.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "command_line.h"
#include "desktop_installation.h"
#include "dialog_testing.h"
#include "engine_bridge.h"
#include "handover_client_run.h"
#include "main_frame.h"
#include "offline_question.h"
#include "ostrova.h"
#include "platform/selection_list.h"
#include "program_arguments.h"
#include "running_program.h"
#include "scoped_env.h"
#include "scripted_prompts.h"
#include "start_up.h"
#include "start_up_windows.h"
#include "stub_documents.h"
#include "temp_dir.h"
#include "text_conversion.h"
#include "usage_box.h"
#include "wait_until.h"

namespace {

using testkit::gui::waitUntil;

const wxString kJoined = "Unione eseguita con successo";

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The usage box, closed; at its showing, check() runs.
class ExpectUsage : public wxExpectModalBase<frmUsage, ExpectUsage> {
public:
    explicit ExpectUsage(std::function<void()> check = {}) : check_(std::move(check)) {}

protected:
    int OnInvoked(frmUsage* usage) const override {
        EXPECT_EQ(usage->GetParent(), nullptr);
        if (check_) check_();
        return wxID_CANCEL;
    }
    wxString GetDefaultDescription() const override { return "the usage box"; }

private:
    std::function<void()> check_;
};

class CommandLineTest : public ::testing::Test {
protected:
    CommandLineTest()
        : runtimeVariable("XDG_RUNTIME_DIR", runtime.path().c_str()), tmpVariable("TMPDIR", lists.path().c_str()) {
        installation.installDataFiles();
        // Read once per process: this test's installation is a new one.
        delete engineSettingsBlock;
        engineSettingsBlock = nullptr;
        desktop::installStartUpWindows();
        // The placeholder windows record what opens, in place of the real ones.
        desktop::useDocumentWindows(&documents);
        desktop::StartUpHooks& hooks = desktop::startUpHooks();
        const auto showMainFrame = hooks.showMainFrame;
        hooks.showMainFrame = [this, showMainFrame](frmMain* frame) {
            showMainFrame(frame);
            shown = frame;
        };
        const auto makeSplash = hooks.makeSplash;
        hooks.makeSplash = [this, makeSplash](const wxString& picture) {
            ++splashes;
            return makeSplash(picture);
        };
        launch = std::filesystem::current_path();
        std::filesystem::current_path(work.path());
    }
    ~CommandLineTest() override {
        finish();
        std::filesystem::current_path(launch);
    }
    // Start-up with these arguments from the work folder.
    bool start(const std::vector<std::string>& arguments = {}) {
        finish();
        std::filesystem::current_path(work.path());
        shown = nullptr;
        args = {"Vellumark"};
        args.insert(args.end(), arguments.begin(), arguments.end());
        pointers.clear();
        for (std::string& a : args) pointers.push_back(a.data());
        pointers.push_back(nullptr);
        Ostrova& app = desktop::app();
        app.argc = static_cast<int>(args.size());
        app.argv.Init(app.argc, pointers.data());
        const bool started = app.OnInit();
        mainFrame = app.GetMainFrame();
        return started;
    }
    // What an earlier start left: its main window, its server, the library.
    void finish() {
        // The application object outlives the frames: it may point at one
        // of an earlier test.
        if (mainFrame) mainFrame->Close(true);
        desktop::splash().closeIfOpen();
        // The library, the server and the single-instance lock.
        desktop::app().OnExit();
        SET_NetworkFunction(nullptr);
        EXPECT_TRUE(waitUntil([] { return wxTopLevelWindows.empty(); }));
        documents.loads.clear();
        // Kept by the closed frame's documents.
        OpenDocuments.clear();
    }
    std::string socket() const { return runtime.file(desktop::InstanceName().utf8_string() + ".10000"); }
    std::vector<std::string> loaded() const {
        std::vector<std::string> paths;
        for (const desktoptest::LoadCall& load : documents.loads) paths.push_back(load.path.utf8_string());
        return paths;
    }
    std::string inWork(const std::string& name) const { return work.file(name); }
    std::string list(const std::vector<std::string>& lines) const {
        const std::string name = platform::writeSelectionList(lines);
        EXPECT_FALSE(name.empty());
        return name;
    }

    testkit::TempDir runtime, lists, work;
    testkit::ScopedEnv runtimeVariable, tmpVariable;
    testkit::DesktopInstallation installation;
    desktoptest::StubDocuments documents;
    std::filesystem::path launch;
    std::vector<std::string> args;
    std::vector<char*> pointers;
    frmMain* shown = nullptr;
    wxWeakRef<wxWindow> mainFrame;
    int splashes = 0;
};

TEST(JoinedEnvelopeName, CutsAtTheFileNamesLastDot) {
    const struct {
        const char* envelope;
        const char* joined;
    } cases[] = {
        {"/w/doc.pdf.p7m", "/w/doc.pdf.m7m"}, {"/w/doc.p7m", "/w/doc.m7m"},   {"/w/doc", "/w/doc.m7m"},
        {"/w/v1.0/doc", "/w/v1.0/doc.m7m"},   {"/w/.hidden", "/w/.hidden.m7m"}, {"/w/.a.p7m", "/w/.a.m7m"},
        {"doc", "doc.m7m"},                   {"doc.p7m", "doc.m7m"},
    };
    for (const auto& c : cases) EXPECT_EQ(desktop::JoinedEnvelopeName(c.envelope), c.joined) << c.envelope;
}

TEST_F(CommandLineTest, JoinWritesBesideTheEnvelopeOrTheGivenOutputAndSaysSoOnlyThen) {
    writeFile(inWork("doc.pdf.p7m"), "envelope bytes");
    writeFile(inWork("doc.tsr"), "mark bytes");
    const struct {
        std::vector<std::string> arguments;
        std::string written;  // "" when the join fails
    } cases[] = {
        {{"-m7", "doc.pdf.p7m", "doc.tsr"}, "doc.pdf.m7m"},
        // A relative output that does not exist yet goes to the start folder.
        {{"-m7", "doc.pdf.p7m", "doc.tsr", "joined.m7m"}, "joined.m7m"},
        {{"-m7", inWork("doc.pdf.p7m"), "doc.tsr", inWork("abs.m7m")}, "abs.m7m"},
        {{"-m7", "missing.p7m", "doc.tsr"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        std::vector<testkit::ScriptedBox> boxes;
        if (!c.written.empty()) boxes.push_back({kJoined, "Firma", wxOK | wxICON_INFORMATION, wxOK});
        testkit::ScriptedPrompts prompts(boxes);
        EXPECT_FALSE(start(c.arguments));
        EXPECT_EQ(shown, nullptr);
        EXPECT_FALSE(std::filesystem::exists(socket()));
        if (!c.written.empty()) {
            const std::string joined = readFile(inWork(c.written));
            EXPECT_NE(joined.find("envelope bytes"), std::string::npos);
            ASSERT_EQ(prompts.shown().size(), 1u);
            EXPECT_EQ(prompts.shown()[0].parent, nullptr);
        }
    }
    // Nothing went into the working folder of start-up.
    for (const auto& entry : std::filesystem::directory_iterator(installation.root() + "bin"))
        EXPECT_NE(entry.path().extension(), ".m7m") << entry.path();
}

TEST_F(CommandLineTest, WrongCountsShowTheUsageBoxThenTheOptionsEnding) {
    {
        testkit::ScriptedPrompts prompts;
        bool started = true;
        wxTEST_DIALOG(started = start({"-h"}), ExpectUsage());
        EXPECT_FALSE(started);
        EXPECT_EQ(shown, nullptr);
        EXPECT_FALSE(std::filesystem::exists(socket()));
    }
    {
        testkit::ScriptedPrompts prompts;
        bool started = false;
        wxTEST_DIALOG(started = start({"-vf"}), ExpectUsage());
        EXPECT_TRUE(started);
        EXPECT_NE(shown, nullptr);
    }
    {
        // "Marca Multipla" comes first, whatever the count.
        testkit::ScriptedPrompts prompts({{"Marca Multipla", "Firma", wxOK | wxICON_INFORMATION, wxOK}});
        bool started = true;
        wxTEST_DIALOG(started = start({"-mtm"}), ExpectUsage([&] { EXPECT_EQ(prompts.shown().size(), 1u); }));
        EXPECT_FALSE(started);
        EXPECT_EQ(shown, nullptr);
    }
    for (const char* option : {"-fd", "-mt", "-fdm", "-mfm"}) {
        SCOPED_TRACE(option);
        testkit::ScriptedPrompts prompts;
        bool started = true;
        wxTEST_DIALOG(started = start({option}), ExpectUsage());
        EXPECT_FALSE(started);
        EXPECT_FALSE(std::filesystem::exists(socket()));
    }
}

TEST_F(CommandLineTest, OptionsWithoutActionGoOnToTheMainWindow) {
    for (const char* option : {"-s7", "Vellumark"}) {
        SCOPED_TRACE(option);
        testkit::ScriptedPrompts prompts;
        EXPECT_TRUE(start({option, "a.pdf"}));
        EXPECT_NE(shown, nullptr);
        EXPECT_TRUE(documents.loads.empty());
    }
}

TEST_F(CommandLineTest, AFirstInstanceOpensPlainPathsResolvedAgainstTheStartFolder) {
    writeFile(inWork("a.p7m"), "a");
    writeFile(inWork("b.pdf"), "b");
    writeFile(inWork("-FD"), "c");
    testkit::ScriptedPrompts prompts;
    splashes = 0;
    ASSERT_TRUE(start({"-FD", "a.p7m", "missing.pdf", inWork("b.pdf")}));
    EXPECT_EQ(splashes, 0);  // an argument starting with "-"
    EXPECT_EQ(loaded(), (std::vector<std::string>{inWork("-FD"), inWork("a.p7m"), inWork("b.pdf")}));
    EXPECT_TRUE(start({"-x"}));
    EXPECT_TRUE(documents.loads.empty());
    EXPECT_NE(shown, nullptr);
    EXPECT_TRUE(start({"-vf", "b.pdf", "a.p7m"}));
    EXPECT_EQ(loaded(), (std::vector<std::string>{inWork("b.pdf"), inWork("a.p7m")}));
}

TEST_F(CommandLineTest, ASelectionListIsReadDeletedAndOpenedOthersAreDocuments) {
    writeFile(inWork("a.p7m"), "a");
    writeFile(inWork("b.pdf"), "b");
    testkit::ScriptedPrompts prompts;
    const std::string named = list({"a.p7m", "", inWork("b.pdf")});
    // Only the list counts; further arguments are left alone.
    ASSERT_TRUE(start({named, "b.pdf"}));
    EXPECT_EQ(loaded(), (std::vector<std::string>{inWork("a.p7m"), inWork("b.pdf")}));
    EXPECT_FALSE(std::filesystem::exists(named));
    // A document whose name holds "ostrova" is a document, kept.
    writeFile(inWork("ostrova.pdf"), "o");
    ASSERT_TRUE(start({"ostrova.pdf"}));
    EXPECT_EQ(loaded(), std::vector<std::string>{inWork("ostrova.pdf")});
    EXPECT_TRUE(std::filesystem::exists(inWork("ostrova.pdf")));
    // A list breaking the line rule opens nothing and is gone.
    const std::string broken = lists.file("ostrovatmpAbC123");
    writeFile(broken, "a.p7m\r\nb\rc.pdf\r\n");
    ASSERT_TRUE(start({broken}));
    EXPECT_TRUE(documents.loads.empty());
    EXPECT_FALSE(std::filesystem::exists(broken));
}

// The list operations take the list and nothing after it; with nothing
// written there is no success box.
TEST_F(CommandLineTest, TheListOperationsConsumeTheirListAndSayNothingWhenNothingWasWritten) {
    writeFile(inWork("a.pdf"), "a");
    for (const char* option : {"-fdm", "-mtm", "-mfm"}) {
        SCOPED_TRACE(option);
        std::vector<testkit::ScriptedPrompt> script;
        if (std::string(option) == "-mtm")
            script.push_back(testkit::ScriptedBox{"Marca Multipla", "Firma", wxOK | wxICON_INFORMATION, wxOK});
        if (std::string(option) == "-fdm") {
            // No certificate is configured: the chooser, cancelled, and the signing says so.
            script.push_back(testkit::ScriptedChooser{"-1", {}});
            script.push_back(testkit::ScriptedBox{"Operazione annullata dall'utente.", "Attenzione",
                                                  wxOK | wxICON_INFORMATION, wxOK});
        }
        testkit::ScriptedPrompts prompts(script);
        const std::string named = list({"a.pdf"});
        EXPECT_FALSE(start({option, named, "a.pdf"}));
        EXPECT_EQ(shown, nullptr);
        EXPECT_FALSE(std::filesystem::exists(named));
        EXPECT_TRUE(std::filesystem::exists(inWork("a.pdf")));
        EXPECT_FALSE(std::filesystem::exists(socket()));
    }
}

// The real program as a later instance, under the C locale, hands each
// path over resolved against its own start folder, its bytes intact.
TEST_F(CommandLineTest, ALaterInstanceHandsItsPathsOverAndEnds) {
    const std::string accented = "fattura_\xC3\xA8.pdf";
    writeFile(inWork(accented), "f");
    writeFile(inWork("a.p7m"), "a");
    testkit::ScriptedPrompts prompts;
    ASSERT_TRUE(start());
    testkit::ProgramRun run;
    run.folder = work.path();
    run.setEnv = {{"OSTROVA_REGISTRY_FILE", installation.registryFile()},
                  {"USERPROFILE", installation.home()},
                  {"LANG", "C"},
                  {"LC_ALL", "C"}};
    const struct {
        std::vector<std::string> arguments;
        std::vector<std::string> opened;
    } cases[] = {
        {{accented, "a.p7m"}, {inWork(accented), inWork("a.p7m")}},
        {{"-vf", "a.p7m"}, {inWork("a.p7m")}},
        {{list({accented})}, {inWork(accented)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        documents.loads.clear();
        std::vector<std::string> argv{VELLUMARK_PROGRAM};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const desktoptest::ClientRun later = desktoptest::runServed(argv, run);
        EXPECT_EQ(later.exitCode, 255) << later.err;
        EXPECT_TRUE(waitUntil([&] { return documents.loads.size() >= c.opened.size(); }));
        EXPECT_EQ(loaded(), c.opened);
    }
    EXPECT_TRUE(std::filesystem::exists(socket()));
}

// The arguments' bytes as the entry kept them, whatever the locale, while
// they line up with the toolkit's list (it takes out its own options).
TEST(ProgramArguments, KeptBytesAreReadAsUtf8UnderTheCLocale) {
    const std::string accented = "fattura_\xC3\xA8.pdf";
    std::vector<std::string> toolkit{"Vellumark", "toolkit"};
    std::vector<char*> toolkitPointers{toolkit[0].data(), toolkit[1].data(), nullptr};
    desktop::app().argv.Init(2, toolkitPointers.data());
    const struct {
        std::vector<std::string> kept;
        std::string expected;
    } cases[] = {{{"Vellumark", accented}, accented}, {{"Vellumark", "--display=:9", accented}, "toolkit"}};
    const std::string before = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "C");
    for (const auto& c : cases) {
        std::vector<std::string> kept = c.kept;
        std::vector<char*> pointers;
        for (std::string& k : kept) pointers.push_back(k.data());
        pointers.push_back(nullptr);
        desktop::keepProgramArguments(static_cast<int>(kept.size()), pointers.data());
        const wxArrayString arguments = desktop::programArguments(2, desktop::app().argv);
        desktop::keepProgramArguments(0, nullptr);
        ASSERT_EQ(arguments.size(), 1u);
        EXPECT_EQ(LocalBytes(arguments[0]), c.expected);
    }
    std::setlocale(LC_ALL, before.c_str());
}

}  // namespace

namespace {

// The real program as the first instance: a refused chooser ends the
// process at once (exit status -1), its hand-over server gone with it.
TEST_F(CommandLineTest, ARefusedChooserEndsTheProcessAtOnce) {
    testkit::gui::RunningProgram program({VELLUMARK_PROGRAM, "-ac", "a.pdf"},
                                         {{{"OSTROVA_REGISTRY_FILE", installation.registryFile()},
                                           {"USERPROFILE", installation.home()}},
                                          {}});
    const std::optional<testkit::gui::ChildEnd> end = program.waitForExit();
    ASSERT_TRUE(end.has_value());
    EXPECT_FALSE(end->signalled) << "signal " << end->signal;
    EXPECT_EQ(end->exitCode, 255) << program.output();
    EXPECT_FALSE(std::filesystem::exists(socket()));
}

}  // namespace
