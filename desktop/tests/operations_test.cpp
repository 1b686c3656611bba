// The file operations with no display: signing on a SoftHSM2 card,
// time-marking at the loopback authority and the wizard's operations, each
// answered by the prompt fake, with the busy scope and the document hook
// recorded instead of shown.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "busy_scope.h"
#include "cms_kit.h"
#include "command_line.h"
#include "desktop_installation.h"
#include "engine_bridge.h"
#include "marking_world.h"
#include "operation_hooks.h"
#include "ostrova.h"
#include "pki_kit.h"
#include "scripted_prompts.h"
#include "signing_operations.h"
#include "signing_world.h"
#include "softhsm.h"
#include "start_up.h"
#include "temp_dir.h"
#include "text_conversion.h"
#include "time_marking.h"
#include "tsa_server.h"
#include "wizard_operation.h"
#include "wx_strings.h"

namespace {

using desktoptest::wx;
using desktoptest::markAuthority;
using testkit::ScriptedBox;
using testkit::ScriptedPin;
using testkit::ScriptedPrompt;

// The card's user PIN; the scripted PIN prompt answers with it.
const char* const kPin = "12345678";
// The box shown after the PIN prompt is cancelled; cancelling cases script it right after the PIN
// answer.
const ScriptedBox kCancelled{"Operazione annullata dall'utente.", "Attenzione", wxOK | wxICON_INFORMATION, wxOK};

// The signing world's card steps, without its windows' set-up.
struct CardSteps : desktoptest::SigningWorld {
    using SigningWorld::configureCard;
    using SigningWorld::forgetEngine;
};

// What a busy scope did while the operation ran.
struct BusyRecord {
    // Each busy notice created while the operation ran.
    int raised = 0;
    // Those of them asked to disable the windows.
    int disabling = 0;
};

class Operations : public ::testing::Test {
protected:
    Operations() {
        // Replaces the busy notice factory with one that only counts and returns a plain notice,
        // so nothing is shown.
        desktop::useBusyNotice([this](wxWindow*, bool disableWindows) {
            ++busy.raised;
            if (disableWindows) ++busy.disabling;
            return std::make_unique<desktop::BusyNotice>();
        });
        // Documents are recorded as (path, second path) in local bytes instead of being opened.
        desktop::operationHooks().openDocument = [this](wxWindow*, const wxString& path, const wxString& second) {
            opened.emplace_back(LocalBytes(path), LocalBytes(second));
        };
        testkit::DesktopInstallation::Options options;
        // The installation trusts both the card signer's root and the mark authority's root.
        options.roots = {&root, &markAuthority().root};
        installation = std::make_unique<testkit::DesktopInstallation>(options);
        // The token is created and given the "firma" identity with non-repudiation, issued by
        // root; the token list is written before StartEngine so the engine finds the SoftHSM
        // module.
        hsm.createToken(card);
        testkit::CertSpec spec = testkit::signerSpec("Mario", "Rossi", "RSSMRA80A01H501U");
        spec.keyUsage = testkit::kNonRepudiation;
        testkit::cms::addCardIdentity(hsm, card, "firma", root, spec);
        installation->writeTokenList({{"SoftHSM", testkit::pkcs11::kSoftHsmModule}});
        // The engine starts first; the home folder, engine settings and install folder are then
        // read before the card is configured with the "firma" identity.
        EXPECT_EQ(StartEngine(), 0);
        app.ReadHomeDir();
        EXPECT_EQ(app.ReadEngineSettings(), 0);
        app.ReadInstallDir();
        CardSteps::configureCard(card, "firma", "SoftHSM");
        app.SetSaveMode("0");
        // Marks go to the loopback server.
        app.SetTsaUrl(wx(tsa.url()));
    }
    ~Operations() override {
        // The document hook becomes a no-op rather than empty, and the engine forgets the card.
        desktop::useBusyNotice(nullptr);
        desktop::operationHooks().openDocument = [](wxWindow*, const wxString&, const wxString&) {};
        CardSteps::forgetEngine();
    }
    std::string file(const std::string& name) const {
        const std::string path = dir.file(name);
        testkit::writeFile(path, "content of " + name);
        return path;
    }

    Ostrova app;
    testkit::pkcs11::SoftHsm hsm;
    testkit::Credential root = testkit::makeRoot("Radice Prova");
    const testkit::pkcs11::Token card{"CartaA", kPin, "87654321"};
    std::unique_ptr<testkit::DesktopInstallation> installation;
    testkit::TempDir dir;
    // The loopback TSA signs with the shared authority's tsa credential, with default options.
    testkit::TsaServer tsa{markAuthority().tsa, {}};
    BusyRecord busy;
    std::vector<std::pair<std::string, std::string>> opened;
};

TEST_F(Operations, SignAndMarkWithoutADisplay) {
    enum Kind { Sign, Mark };
    struct Case {
        const char* name;
        Kind kind;
        std::string input;
        std::vector<ScriptedPrompt> script;
        std::string written;  // "" none
    };
    const Case cases[] = {
        {"a signed envelope beside its source", Sign, "a.pdf", {ScriptedPin{"", kPin}}, "a.pdf.p7m"},
        {"the PIN prompt cancelled", Sign, "b.pdf", {ScriptedPin{"", "-1"}, kCancelled}, ""},
        {"a mark of a plain file", Mark, "c.pdf", {}, "c.pdf.tsr"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset per case so each case's counts start at zero.
        busy = BusyRecord{};
        const std::string input = file(c.input);
        wxArrayString written;
        {
            testkit::ScriptedPrompts prompts(c.script);
            const wxArrayString inputs(1, wx(input));
            // Both kinds are called the same way: no parent, one input, no extra names and true as
            // the last argument.
            written = c.kind == Sign ? SignFiles(nullptr, inputs, wxArrayString(), true)
                                     : TimeMarkFiles(nullptr, inputs, wxArrayString(), true);
        }
        if (c.written.empty()) {
            EXPECT_TRUE(written.empty());
            // A count of 0 shows that the cancel came before any busy notice was raised.
            EXPECT_EQ(busy.raised, 0) << "nothing reached the library";
            continue;
        }
        ASSERT_EQ(written.size(), 1u);
        // The result is written beside the input with its extension appended, e.g. "a.pdf" gives
        // "a.pdf.p7m".
        EXPECT_EQ(LocalBytes(written[0]), dir.file(c.written));
        // The library call ran under the notice, every window disabled.
        EXPECT_GE(busy.raised, 1);
        // Every notice raised asked for the windows to be disabled.
        EXPECT_EQ(busy.disabling, busy.raised);
        // A signature's content must equal the input's bytes; a mark is checked against the input
        // by openssl ts.
        if (c.kind == Sign)
            EXPECT_EQ(desktoptest::signedContent(testkit::readFile(dir.file(c.written))), "content of " + c.input);
        else
            desktoptest::expectMarkOf(dir.file(c.written), input);
    }
}

TEST_F(Operations, TheWizardsOperationsOpenTheirResults) {
    struct Case {
        const char* name;
        int operation;
        std::string input;
        std::vector<ScriptedPrompt> script;
        std::string opened;
        std::string openedWith;  // the file a mark was made for
    };
    const Case cases[] = {
        {"sign", OpSignFile, "a.pdf", {ScriptedPin{"", kPin}}, "a.pdf.p7m", ""},
        {"mark", OpTimeMarkFile, "b.pdf", {}, "b.pdf.tsr", "b.pdf"},
        {"sign and mark", OpSignAndMark, "c.pdf", {ScriptedPin{"", kPin}}, "c.pdf.m7m", ""},
        {"sign, PIN cancelled", OpSignFile, "d.pdf", {ScriptedPin{"", "-1"}, kCancelled}, "", ""},
        {"not one of the four", 7, "e.pdf", {}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        opened.clear();
        const std::string input = file(c.input);
        {
            testkit::ScriptedPrompts prompts(c.script);
            RunWizardOperation(nullptr, wx(input), c.operation);
        }
        if (c.opened.empty()) {
            EXPECT_TRUE(opened.empty());
            continue;
        }
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0].first, dir.file(c.opened));
        EXPECT_EQ(opened[0].second, c.openedWith.empty() ? "" : dir.file(c.openedWith));
        // The ".m7m" must split into an envelope whose signed content is the input.
        if (c.operation == OpSignAndMark) {
            const std::string envelope = desktoptest::envelopeOfJoin(dir.file(c.opened));
            EXPECT_EQ(desktoptest::signedContent(envelope), "content of " + c.input);
        }
    }
}

TEST_F(Operations, TheCommandLineDispatchesWithoutADisplay) {
    // Every success box has the title "Firma" and is answered with OK.
    auto success = [](const char* text) { return ScriptedBox{text, "Firma", wxOK | wxICON_INFORMATION, wxOK}; };
    struct Case {
        const char* name;
        std::vector<std::string> arguments;  // "@" stands for the input
        std::vector<ScriptedPrompt> script;
        std::string written;  // "" none
        bool usage;
    };
    const Case cases[] = {
        {"sign one file",
         {"-fd", "@"},
         {ScriptedPin{"", kPin}, success("Firma eseguita con successo")},
         "a.pdf.p7m",
         false},
        {"sign, PIN cancelled: no success box", {"-fd", "@"}, {ScriptedPin{"", "-1"}, kCancelled}, "", false},
        {"mark one file", {"-mt", "@"}, {success("Marca eseguita con successo")}, "a.pdf.tsr", false},
        {"mark the files",
         {"-mtm", "@"},
         {success("Marca Multipla"), success("Marca eseguita con successo")},
         "a.pdf.tsr",
         false},
        {"sign the files",
         {"-fdm", "@"},
         {ScriptedPin{"", kPin}, success("Firma eseguita con successo")},
         "a.pdf.p7m",
         false},
        {"a wrong count shows the usage", {"-fd"}, {}, "", true},
        // The one option here that raises no busy notice.
        {"help", {"-h"}, {}, "", true},
    };
    desktop::StartUpHooks& hooks = desktop::startUpHooks();
    // Kept so the hook can be restored after the loop; the cases only count calls to it.
    const std::function<void()> usageBefore = hooks.showUsage;
    int usageShown = 0;
    hooks.showUsage = [&] { ++usageShown; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder per case, so filesUnder sees only that case's files.
        testkit::TempDir work;
        const std::string input = work.file("a.pdf");
        testkit::writeFile(input, "content of a.pdf");
        wxArrayString arguments;
        // "@" becomes the input's full path.
        for (const std::string& a : c.arguments) arguments.Add(wx(a == "@" ? input : a));
        usageShown = 0;
        busy = BusyRecord{};
        {
            testkit::ScriptedPrompts prompts(c.script);
            // Each of these ends the process's start: no main window follows.
            EXPECT_FALSE(desktop::RunCommandLine(arguments));
        }
        EXPECT_EQ(usageShown, c.usage ? 1 : 0);
        // Every option but help works under the busy scope.
        EXPECT_EQ(busy.raised >= 1, c.arguments[0] != "-h");
        // No case changes the input.
        EXPECT_EQ(testkit::readFile(work.file("a.pdf")), "content of a.pdf");
        // A result ending in ".p7m" is checked as a signature, anything else as a mark:
        // "a.pdf.p7m" is true, "a.pdf.tsr" false.
        const bool signedOne = c.written.size() > 4 && c.written.substr(c.written.size() - 4) == ".p7m";
        if (c.written.empty()) {
            // A cancel or a usage case leaves only the input in the folder.
            EXPECT_EQ(desktoptest::filesUnder(work.path()), (std::set<std::string>{"a.pdf"}));
        } else if (signedOne) {
            EXPECT_EQ(desktoptest::signedContent(testkit::readFile(work.file(c.written))), "content of a.pdf");
        } else {
            desktoptest::expectMarkOf(work.file(c.written), input);
        }
    }
    // Restores the start-up hook the test replaced.
    hooks.showUsage = usageBefore;
}

}  // namespace
