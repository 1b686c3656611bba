// The command line in-process under the harness's display, with the real
// library over a test installation: the join, the usage box's rows, plain
// paths and selection lists in a first instance, and the real program as a
// later instance handing its paths over to this one.
#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/app.h>

#include <chrono>
#include <clocale>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "command_line.h"
#include "command_line_run.h"
#include "desktop_installation.h"
#include "dialog_testing.h"
#include "engine_bridge.h"
#include "handover_client_run.h"
#include "main_frame.h"
#include "offline_question.h"
#include "operation_chooser.h"
#include "ostrova.h"
#include "platform/selection_list.h"
#include "program_arguments.h"
#include "running_program.h"
#include "scoped_env.h"
#include "scripted_prompts.h"
#include "temp_dir.h"
#include "text_conversion.h"
#include "usage_box.h"
#include "wait_until.h"
#include "window_environment.h"
#include "when_modal.h"

namespace {

using testkit::gui::waitUntil;

const wxString kJoined = "Unione eseguita con successo";

void writeFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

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
    }
    bool start(const std::vector<std::string>& arguments = {}) { return run.start(arguments); }
    std::string socket() const { return run.socket(); }
    std::vector<std::string> loaded() const { return run.loaded(); }
    std::string inWork(const std::string& name) const { return work.file(name); }
    std::string list(const std::vector<std::string>& lines) const {
        const std::string name = platform::writeSelectionList(lines);
        EXPECT_FALSE(name.empty());
        return name;
    }

    testkit::TempDir runtime, lists, work;
    testkit::ScopedEnv runtimeVariable, tmpVariable;
    testkit::DesktopInstallation installation;
    desktoptest::CommandLineRun run{work.path(), runtime.path()};
};

TEST(JoinedEnvelopeName, CutsAtTheFileNamesLastDot) {
    const struct {
        const char* envelope;
        const char* joined;
    } cases[] = {
        {"/w/doc.pdf.p7m", "/w/doc.pdf.m7m"},
        {"/w/doc.p7m", "/w/doc.m7m"},
        {"/w/doc", "/w/doc.m7m"},
        {"/w/v1.0/doc", "/w/v1.0/doc.m7m"},
        {"/w/.hidden", "/w/.hidden.m7m"},
        {"/w/.a.p7m", "/w/.a.m7m"},
        {"doc", "doc.m7m"},
        {"doc.p7m", "doc.m7m"},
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
        EXPECT_EQ(run.shown, nullptr);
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
        EXPECT_EQ(run.shown, nullptr);
        EXPECT_FALSE(std::filesystem::exists(socket()));
    }
    {
        testkit::ScriptedPrompts prompts;
        bool started = false;
        wxTEST_DIALOG(started = start({"-vf"}), ExpectUsage());
        EXPECT_TRUE(started);
        EXPECT_NE(run.shown, nullptr);
    }
    {
        // "Marca Multipla" comes first, whatever the count.
        testkit::ScriptedPrompts prompts({{"Marca Multipla", "Firma", wxOK | wxICON_INFORMATION, wxOK}});
        bool started = true;
        wxTEST_DIALOG(started = start({"-mtm"}), ExpectUsage([&] { EXPECT_EQ(prompts.shown().size(), 1u); }));
        EXPECT_FALSE(started);
        EXPECT_EQ(run.shown, nullptr);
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
        EXPECT_NE(run.shown, nullptr);
        EXPECT_TRUE(run.documents.loads.empty());
    }
}

TEST_F(CommandLineTest, AFirstInstanceOpensPlainPathsResolvedAgainstTheStartFolder) {
    writeFile(inWork("a.p7m"), "a");
    writeFile(inWork("b.pdf"), "b");
    writeFile(inWork("-FD"), "c");
    testkit::ScriptedPrompts prompts;
    run.splashes = 0;
    ASSERT_TRUE(start({"-FD", "a.p7m", "missing.pdf", inWork("b.pdf")}));
    EXPECT_EQ(run.splashes, 0);  // an argument starting with "-"
    EXPECT_EQ(loaded(), (std::vector<std::string>{inWork("-FD"), inWork("a.p7m"), inWork("b.pdf")}));
    EXPECT_TRUE(start({"-x"}));
    EXPECT_TRUE(run.documents.loads.empty());
    EXPECT_NE(run.shown, nullptr);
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
    EXPECT_TRUE(run.documents.loads.empty());
    EXPECT_FALSE(
        std::filesystem::exists(broken));  // A list's name that names no file is an empty list, not a document.
    ASSERT_TRUE(start({lists.file("ostrovatmpGone01")}));
    EXPECT_TRUE(run.documents.loads.empty());
}

// The list operations take the list and nothing after it; with nothing
// written there is no success box.
TEST_F(CommandLineTest, TheListOperationsConsumeTheirListAndSayNothingWhenNothingWasWritten) {
    writeFile(inWork("a.pdf"), "a");
    for (const char* option : {"-fdm", "-mtm", "-mfm"}) {
        SCOPED_TRACE(option);
        const testkit::ScriptedBox cancelled{"Operazione annullata dall'utente.", "Attenzione",
                                             wxOK | wxICON_INFORMATION, wxOK};
        std::vector<testkit::ScriptedPrompt> script;
        if (std::string(option) == "-mtm") {
            // No time-stamping service is configured.
            script.push_back(testkit::ScriptedBox{"Marca Multipla", "Firma", wxOK | wxICON_INFORMATION, wxOK});
            script.push_back(testkit::ScriptedBox{"E' necessario configurare la TSA dal menu Opzioni", "Attenzione",
                                                  wxOK | wxICON_INFORMATION, wxOK});
        } else {
            // No certificate is configured: the chooser, cancelled, and the signing says so.
            script.push_back(testkit::ScriptedChooser{"-1", {}});
            script.push_back(cancelled);
        }
        testkit::ScriptedPrompts prompts(script);
        const std::string named = list({"a.pdf"});
        EXPECT_FALSE(start({option, named, "a.pdf"}));
        EXPECT_EQ(run.shown, nullptr);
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
    testkit::ProgramRun program;
    program.folder = work.path();
    program.setEnv = {{"OSTROVA_REGISTRY_FILE", installation.registryFile()},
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
        run.documents.loads.clear();
        std::vector<std::string> argv{VELLUMARK_PROGRAM};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const desktoptest::ClientRun later = desktoptest::runServed(argv, program);
        EXPECT_EQ(later.exitCode, 255) << later.err;
        EXPECT_TRUE(waitUntil([&] { return run.documents.loads.size() >= c.opened.size(); }));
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

// "Verifica" ends the chooser with 0: a first instance opens the files,
// resolved against the start folder, and goes on to its main window.
TEST_F(CommandLineTest, TheChoosersVerifyGoesOnToTheMainWindowInAFirstInstance) {
    writeFile(inWork("a.p7m"), "a");
    writeFile(inWork("b.pdf"), "b");
    testkit::ScriptedPrompts nothing;
    desktoptest::whenModal<frmContext>([](frmContext* chooser) {
        EXPECT_EQ(chooser->GetParent(), desktop::app().GetMainFrame());
        auto* verify = dynamic_cast<wxButton*>(wxWindow::FindWindowByLabel("Verifica", chooser));
        ASSERT_NE(verify, nullptr);
        wxCommandEvent click(wxEVT_BUTTON, verify->GetId());
        click.SetEventObject(verify);
        verify->ProcessWindowEvent(click);
    });
    EXPECT_TRUE(start({"-ac", "a.p7m", "b.pdf"}));
    EXPECT_NE(run.shown, nullptr);
    EXPECT_EQ(loaded(), (std::vector<std::string>{inWork("a.p7m"), inWork("b.pdf")}));
    EXPECT_TRUE(std::filesystem::exists(socket()));
}

// The real program: a chooser ending with anything but 0 in a first
// instance, or any chooser in a later one, ends the process at once (exit
// status -1), a first instance's hand-over server gone with it. The
// buttons are reached with the keyboard from "Firma".
class RealChooser : public CommandLineTest {
protected:
    void press(testkit::gui::RunningProgram& program, const std::vector<std::string>& keys) {
        const testkit::gui::WindowId chooser = program.waitForWindow("Scegli Operazione");
        ASSERT_NE(chooser, 0u) << program.output();
        for (const std::string& key : keys) EXPECT_TRUE(program.key(chooser, key));
    }
    static void expectExitAtOnce(testkit::gui::RunningProgram& program) {
        // Served meanwhile, should it hand something over.
        EXPECT_TRUE(waitUntil([&] { return !program.running(); }, std::chrono::seconds(30)));
        const std::optional<testkit::gui::ChildEnd> end = program.waitForExit();
        ASSERT_TRUE(end.has_value());
        EXPECT_FALSE(end->signalled) << "signal " << end->signal;
        EXPECT_EQ(end->exitCode, 255) << program.output();
    }
};

TEST_F(RealChooser, AFirstInstanceWhoseChooserDidNotVerifyEnds) {
    testkit::gui::RunningProgram program({VELLUMARK_PROGRAM, "-ac", "a.pdf"});
    // "Marca", without a time-stamping service: its notice, then the end.
    press(program, {"Tab", "Return"});
    EXPECT_TRUE(std::filesystem::exists(socket()));
    const testkit::gui::WindowId notice = program.waitForWindow("Attenzione");
    ASSERT_NE(notice, 0u) << program.output();
    EXPECT_TRUE(program.key(notice, "Return"));
    expectExitAtOnce(program);
    EXPECT_FALSE(std::filesystem::exists(socket()));
    EXPECT_TRUE(testkit::gui::windowEnvironment().xdgOpen().calls().empty()) << "Firma shows the file first";
}

TEST_F(RealChooser, ALaterInstanceHandsTheChosenFilesOverAndEnds) {
    writeFile(inWork("a.p7m"), "a");
    testkit::ScriptedPrompts prompts;
    ASSERT_TRUE(start());
    // Started from the start folder (start-up moved this process to "bin").
    std::filesystem::current_path(work.path());
    testkit::gui::RunningProgram program({VELLUMARK_PROGRAM, "-ac", "a.p7m"});
    // "Verifica".
    press(program, {"Tab", "Tab", "Tab", "Return"});
    expectExitAtOnce(program);
    EXPECT_TRUE(waitUntil([&] { return !run.documents.loads.empty(); }));
    EXPECT_EQ(loaded(), std::vector<std::string>{inWork("a.p7m")});
    EXPECT_TRUE(std::filesystem::exists(socket()));
}

}  // namespace
