// The command line's signing and time-marking rows with a SoftHSM2 card,
// the loopback authority and the real library: in-process from another
// start folder, with the prompts answered by the recording fake, and the
// real program on the lists the context-menu handler writes, its PIN typed
// into its own prompt. Envelopes are checked by `openssl cms -verify
// -cades` against the test root, marks by `openssl ts -verify`.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <clocale>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cms_kit.h"
#include "command_line_run.h"
#include "engine_bridge.h"
#include "marking_world.h"
#include "ostrova.h"
#include "pennotexension.h"
#include "platform/selection_list.h"
#include "running_program.h"
#include "scoped_env.h"
#include "scripted_prompts.h"
#include "signing_world.h"
#include "temp_dir.h"
#include "text_conversion.h"
#include "temp_names.h"
#include "tsa_server.h"
#include "wait_until.h"
#include "window_environment.h"
#include "wx_strings.h"

namespace {

using desktoptest::wx;
using desktoptest::envelopeOfJoin;
using desktoptest::expectMarkOf;
using desktoptest::filesUnder;
using testkit::ScriptedBox;
using testkit::ScriptedPin;
using testkit::ScriptedPrompt;
using testkit::gui::waitUntil;

const long kInfo = wxOK | wxICON_INFORMATION;
const ScriptedPin kPin{"", "12345678"};
const ScriptedBox kCancelled{"Operazione annullata dall'utente.", "Attenzione", kInfo, wxOK};
const ScriptedBox kSigned{"Firma eseguita con successo", "Firma", kInfo, wxOK};
const ScriptedBox kMarked{"Marca eseguita con successo", "Firma", kInfo, wxOK};
const ScriptedBox kMultiple{"Marca Multipla", "Firma", kInfo, wxOK};
const ScriptedBox kSignedAndMarked{"Firma e Marca eseguita con successo", "Firma", kInfo, wxOK};
const std::string kAccented = "fattura_\xC3\xA8.pdf";

// What a run leaves, by kind of output.
enum class Kind { Envelope, Mark, Join };
struct Output {
    std::string name;  // relative to the start folder
    std::string input;
    Kind kind;
};

class CommandLineOperations : public desktoptest::SigningWorld {
protected:
    CommandLineOperations()
        : runtimeVariable("XDG_RUNTIME_DIR", runtime.path().c_str()),
          tmpVariable("TMPDIR", lists.path().c_str()),
          tsa(desktoptest::markAuthority().tsa) {
        installation->installDataFiles();
        install({{"SoftHSM", testkit::pkcs11::kSoftHsmModule}});
        configureCard(cardA, signerA.keyId, "SoftHSM");
        Ostrova& app = desktop::app();
        app.SetTsaUrl(wx(tsa.url()));
        app.SetTsaPolicy("");
        app.SetSaveMode("0");
        EXPECT_EQ(app.SaveSettings(), 0);
        // Start-up reads it all back and starts the library itself.
        forgetEngine();
        testkit::gui::windowEnvironment().xdgOpen().clear();
        // This process's private temporary folder, made before any run looks.
        GetTempDirectory();
    }
    std::string input(const std::string& name) const {
        testkit::writeFile(work.file(name), "content of " + name + "\n");
        return work.file(name);
    }
    void expectOutputs(const std::vector<Output>& outputs) const {
        for (const Output& output : outputs) {
            SCOPED_TRACE(output.name);
            const std::string path = work.file(output.name), source = work.file(output.input);
            switch (output.kind) {
                case Kind::Envelope:
                    expectEnvelopeOf(path, source);
                    break;
                case Kind::Mark:
                    expectMarkOf(path, source);
                    break;
                case Kind::Join: {
                    const testkit::TempDir split;
                    testkit::writeFile(split.file("envelope.p7m"), envelopeOfJoin(path));
                    expectEnvelopeOf(split.file("envelope.p7m"), source);
                    break;
                }
            }
        }
    }
    // A CAdES envelope of source's bytes by the card's signer.
    void expectEnvelopeOf(const std::string& envelope, const std::string& source) const {
        const testkit::TempDir scratch;
        const testkit::ProgramResult check =
            testkit::cms::opensslVerify(envelope, {rootPem, true, scratch.file("content")});
        EXPECT_EQ(check.exitCode, 0) << envelope << ": " << check.output;
        EXPECT_EQ(testkit::readFile(scratch.file("content")), testkit::readFile(source)) << envelope;
    }
    // The temporary folder's lists and private folders (the kits' own
    // folders left out).
    std::set<std::string> temporaries() const {
        std::set<std::string> names;
        for (const std::string& name : filesUnder(lists.path()))
            if (name.rfind("ostrova-test-", 0) != 0) names.insert(name);
        return names;
    }
    // The start folder holds exactly the inputs and outputs; the temporary
    // folder is as it was.
    void expectOnly(const std::set<std::string>& inputs, const std::vector<Output>& outputs,
                    const std::set<std::string>& temporaryBefore) const {
        std::set<std::string> expected = inputs;
        for (const Output& output : outputs) expected.insert(output.name);
        EXPECT_EQ(filesUnder(work.path()), expected);
        EXPECT_EQ(temporaries(), temporaryBefore);
    }
    void clearOutputs(const std::vector<Output>& outputs) const {
        for (const Output& output : outputs) std::remove(work.file(output.name).c_str());
    }

    testkit::TempDir runtime, lists, work;
    testkit::ScopedEnv runtimeVariable, tmpVariable;
    testkit::TsaServer tsa;
    desktoptest::CommandLineRun run{work.path(), runtime.path()};
};

TEST_F(CommandLineOperations, OneFileFromTheStartFolderIsSignedOrMarkedAndAnnouncedOnlyAfterAWrite) {
    input("a.pdf");
    input(kAccented);
    struct Row {
        const char* name;
        std::vector<std::string> arguments;
        std::vector<ScriptedPrompt> script;
        std::vector<Output> written;
        bool cLocale = false;
    };
    const std::vector<Row> rows = {
        {"-fd beside the input", {"-fd", "a.pdf"}, {kPin, kSigned}, {{"a.pdf.p7m", "a.pdf", Kind::Envelope}}},
        {"-fd to a relative output",
         {"-fd", "a.pdf", "out.p7m"},
         {kPin, kSigned},
         {{"out.p7m", "a.pdf", Kind::Envelope}}},
        {"-fd with the PIN cancelled", {"-fd", "a.pdf"}, {ScriptedPin{"", "-1"}, kCancelled}, {}},
        {"-fd under the C locale",
         {"-fd", kAccented},
         {kPin, kSigned},
         {{kAccented + ".p7m", kAccented, Kind::Envelope}},
         true},
        {"-mt beside the input", {"-mt", "a.pdf"}, {kMarked}, {{"a.pdf.tsr", "a.pdf", Kind::Mark}}},
        {"-mt to a relative output", {"-mt", "a.pdf", "out.tsr"}, {kMarked}, {{"out.tsr", "a.pdf", Kind::Mark}}},
        {"-mt under the C locale", {"-mt", kAccented}, {kMarked}, {{kAccented + ".tsr", kAccented, Kind::Mark}}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::set<std::string> temporaryBefore = temporaries();
        const std::string locale = std::setlocale(LC_ALL, nullptr);
        if (row.cLocale) std::setlocale(LC_ALL, "C");
        {
            testkit::ScriptedPrompts prompts(row.script);
            EXPECT_FALSE(run.start(row.arguments));
            for (const testkit::ShownBox& box : prompts.shown()) EXPECT_EQ(box.parent, nullptr) << box.text;
        }
        std::setlocale(LC_ALL, locale.c_str());
        EXPECT_EQ(run.shown, nullptr);
        EXPECT_FALSE(std::filesystem::exists(run.socket()));
        expectOutputs(row.written);
        expectOnly({"a.pdf", kAccented}, row.written, temporaryBefore);
        clearOutputs(row.written);
    }
    // Nothing went into the working folder of start-up.
    EXPECT_EQ(filesUnder(installation->root() + "bin"),
              (std::set<std::string>{"image", "image/certificati_bad.png", "image/certificati_ok.png",
                                     "image/firma_bad.png", "image/firma_ok.png", "logo.png"}));
}

// "-mt" on a name whose mark exists: the save question, cancelled, leaves
// the old mark and says so; no success box.
TEST_F(CommandLineOperations, AMarkCancelledAtTheSaveQuestionIsNotAnnounced) {
    input("a.pdf");
    testkit::writeFile(work.file("a.pdf.tsr"), "old");
    testkit::ScriptedPrompts prompts(std::vector<ScriptedPrompt>{
        testkit::ScriptedSavePath{
            {"Salva Marca.", wx(work.path()), "Marca temporale (*.tsr)|*.tsr", wx(work.file("a.pdf.tsr"))}, false, ""},
        kCancelled});
    EXPECT_FALSE(run.start({"-mt", "a.pdf"}));
    EXPECT_EQ(testkit::readFile(work.file("a.pdf.tsr")), "old");
}

TEST_F(CommandLineOperations, TheListOperationsRunOnTheListsFilesAndTheListIsGone) {
    input("a.pdf");
    input("b.pdf");
    input("c.pdf");
    struct Row {
        const char* option;
        std::vector<ScriptedPrompt> script;
        std::vector<Output> written;
        size_t shown;  // files opened with the shell first
    };
    const std::vector<Row> rows = {
        {"-fdm", {kPin, kSigned}, {{"a.pdf.p7m", "a.pdf", Kind::Envelope}, {"b.pdf.p7m", "b.pdf", Kind::Envelope}}, 0},
        {"-mtm", {kMultiple, kMarked}, {{"a.pdf.tsr", "a.pdf", Kind::Mark}, {"b.pdf.tsr", "b.pdf", Kind::Mark}}, 0},
        {"-mfm", {kPin, kSignedAndMarked}, {{"a.pdf.m7m", "a.pdf", Kind::Join}, {"b.pdf.m7m", "b.pdf", Kind::Join}}, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.option);
        testkit::gui::windowEnvironment().xdgOpen().clear();
        const std::set<std::string> temporaryBefore = temporaries();
        // A relative line is resolved against the start folder; the path
        // after the list is not used.
        const std::string list = platform::writeSelectionList({"a.pdf", work.file("b.pdf")});
        ASSERT_FALSE(list.empty());
        {
            testkit::ScriptedPrompts prompts(row.script);
            EXPECT_FALSE(run.start({row.option, list, "c.pdf"}));
        }
        EXPECT_FALSE(std::filesystem::exists(list));
        EXPECT_EQ(run.shown, nullptr);
        EXPECT_FALSE(std::filesystem::exists(run.socket()));
        expectOutputs(row.written);
        expectOnly({"a.pdf", "b.pdf", "c.pdf"}, row.written, temporaryBefore);
        if (row.shown > 0) {
            EXPECT_TRUE(waitUntil([&] { return testkit::gui::windowEnvironment().xdgOpen().calls().size() >= 2; }));
            EXPECT_EQ(testkit::gui::windowEnvironment().xdgOpen().calls(),
                      (testkit::gui::FakeXdgOpen::Calls{{work.file("a.pdf")}, {work.file("b.pdf")}}));
        }
        clearOutputs(row.written);
    }
}

// The real program, under the C locale, started by the context-menu
// handler on the list it wrote; the test answers its prompts as a user
// would.
class ContextMenuRuns : public CommandLineOperations {
protected:
    // Starts the program the way the handler asks for, command id picked on
    // the selection paths.
    void invoke(unsigned id, const std::vector<std::string>& paths) {
        shellext::CPennotexension handler([&](const std::vector<std::string>& argv, const std::string& folder) {
            EXPECT_EQ(argv.front(), installation->root() + "bin/Vellumark");
            EXPECT_EQ(folder, installation->root() + "bin");
            handed = argv;
            std::vector<std::string> real = argv;
            real.front() = VELLUMARK_PROGRAM;
            program = std::make_unique<testkit::gui::RunningProgram>(
                real, testkit::gui::ProgramOptions{{{"LANG", "C"}, {"LC_ALL", "C"}}, {}});
            return true;
        });
        const shellext::FileDrop drop{paths};
        ASSERT_EQ(handler.Initialize(&drop), shellext::Status::Ok);
        ASSERT_EQ(handler.InvokeCommand({false, "", id}), shellext::Status::Ok);
        ASSERT_NE(program, nullptr);
    }
    // Confirms the next box titled "Firma" (a new window each time).
    void confirmBox() {
        testkit::gui::WindowId box = 0;
        for (int tries = 0; tries < 100 && (box == 0 || box == lastBox); ++tries) {
            if (box == lastBox && box != 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            box = program->waitForWindow("Firma");
            if (box == 0) return;
        }
        ASSERT_NE(box, lastBox) << "the \"Firma\" box confirmed before was still the only one after 100 looks\n"
                                << program->output();
        lastBox = box;
        EXPECT_TRUE(program->key(box, "Return"));
    }
    void typePin() {
        const testkit::gui::WindowId prompt = program->waitForWindow("Richiesta Pin");
        ASSERT_NE(prompt, 0u) << program->output();
        EXPECT_TRUE(program->type(prompt, cardA.pin));
        EXPECT_TRUE(program->key(prompt, "Return"));
    }
    void expectEnd() {
        const std::optional<testkit::gui::ChildEnd> end = program->waitForExit(std::chrono::seconds(60));
        ASSERT_TRUE(end.has_value());
        EXPECT_FALSE(end->signalled) << "signal " << end->signal << "\n" << program->output();
        EXPECT_EQ(end->exitCode, 255) << program->output();
    }

    std::unique_ptr<testkit::gui::RunningProgram> program;
    std::vector<std::string> handed;
    testkit::gui::WindowId lastBox = 0;
};

TEST_F(ContextMenuRuns, TheProgramRunsEachListToTheEndAndDeletesIt) {
    const std::string a = input("a.pdf"), accented = input(kAccented);
    struct Row {
        unsigned id;
        const char* option;
        bool pin;
        size_t boxes;
        std::vector<Output> written;
    };
    const std::vector<Row> rows = {
        {0, "-fdm", true, 1, {{"a.pdf.p7m", "a.pdf", Kind::Envelope}, {kAccented + ".p7m", kAccented, Kind::Envelope}}},
        {1, "-mtm", false, 2, {{"a.pdf.tsr", "a.pdf", Kind::Mark}, {kAccented + ".tsr", kAccented, Kind::Mark}}},
        {2, "-mfm", true, 1, {{"a.pdf.m7m", "a.pdf", Kind::Join}, {kAccented + ".m7m", kAccented, Kind::Join}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.option);
        const std::set<std::string> temporaryBefore = temporaries();
        invoke(row.id, {a, accented});
        ASSERT_EQ(handed.size(), 3u);
        EXPECT_EQ(handed[1], row.option);
        const std::string list = handed[2];
        if (row.boxes == 2) confirmBox();  // "Marca Multipla" first
        if (row.pin) typePin();
        confirmBox();
        expectEnd();
        EXPECT_FALSE(std::filesystem::exists(list));
        EXPECT_FALSE(std::filesystem::exists(run.socket()));
        expectOutputs(row.written);
        expectOnly({"a.pdf", kAccented}, row.written, temporaryBefore);
        clearOutputs(row.written);
        program.reset();
    }
}

// As a user at the screen: the PIN typed into whatever has the keys, with
// no window focused by the test. Five runs, each of which must sign: the
// prompt comes up with the focus and with no busy notice (nor any other
// window of the program) beside it, and the success box follows the write.
TEST_F(ContextMenuRuns, EveryRunOfAListTakesThePinTypedAtThePromptAndSigns) {
    const std::string a = input("a.pdf");
    const std::vector<Output> written = {{"a.pdf.p7m", "a.pdf", Kind::Envelope}};
    for (int run = 1; run <= 5; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        invoke(0, {a});
        const testkit::gui::WindowId prompt = program->waitForWindow("Richiesta Pin");
        ASSERT_NE(prompt, 0u) << program->output();
        for (const auto& [id, title] : program->shownWindows())
            EXPECT_EQ(id, prompt) << "window \"" << title << "\" shown while the PIN prompt waits";
        EXPECT_TRUE(waitUntil([&] { return program->focusedWindow() == prompt; }, std::chrono::seconds(30)))
            << "the PIN prompt never took the keyboard focus";
        EXPECT_TRUE(program->typeIntoFocus(cardA.pin));
        EXPECT_TRUE(program->keyIntoFocus("Return"));
        const testkit::gui::WindowId box = program->waitForWindow("Firma");
        ASSERT_NE(box, 0u) << "no success box after the signing";
        // Clicked first: with no window manager nothing gives a new box the keys.
        EXPECT_TRUE(program->key(box, "Return"));
        expectEnd();
        expectOutputs(written);
        clearOutputs(written);
        program.reset();
    }
}

}  // namespace
