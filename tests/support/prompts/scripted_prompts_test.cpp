// The recording fake answers a mixed script in order and fails the test on
// every prompt it does not expect, so tests of the prompting logic can
// trust it.
#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <wx/defs.h>

#include <functional>
#include <string>

#include "scripted_prompts.h"

namespace {

using testkit::ScriptedBox;
using testkit::ScriptedFolder;
using testkit::ScriptedOpenFile;
using testkit::ScriptedPin;
using testkit::ScriptedPrompts;
using testkit::ScriptedSavePath;

// kSave and kOpen serve both as the scripted expectations and as the real call arguments, so they
// match field for field.
const desktop::FileChooser kSave{"Salva Marca.", "/doc", "Marca temporale (*.tsr)|*.tsr", "/doc/a.tsr"};
const desktop::FileChooser kOpen{"Seleziona un file..", "/home", "Tutti i file (*.*)|*", ""};
// Scripted and also passed to the real MessageBox call, so its text, caption and style match by
// construction.
const ScriptedBox kReplace{"/doc/a.tsr esiste gi\xC3\xA0.\nSostituirlo?", "Salva Marca.", wxYES_NO | wxICON_WARNING,
                           wxNO};

// The failures the steps report, all of them non-fatal.
std::vector<std::string> failuresOf(const std::function<void()>& steps) {
    // The fake reporter catches this thread's failures inside the block, so the failures the steps
    // expect do not fail the enclosing test. Leaving the scope restores the normal reporter before
    // the results are read.
    testing::TestPartResultArray failures;
    {
        testing::ScopedFakeTestPartResultReporter reporter(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        steps();
    }
    std::vector<std::string> messages;
    for (int i = 0; i < failures.size(); ++i) {
        // The fake only ever reports through ADD_FAILURE and EXPECT, so a fatal failure here would
        // mean a different path was taken.
        EXPECT_TRUE(failures.GetTestPartResult(i).nonfatally_failed());
        messages.push_back(failures.GetTestPartResult(i).message());
    }
    return messages;
}

// Two save choosers with the same spec still get different answers, because answers follow script
// order rather than matching by content.
TEST(ScriptedPrompts, AnswersAMixedScriptInOrderAndRecordsIt) {
    ScriptedPrompts prompts({ScriptedSavePath{kSave, false, "/doc/a.tsr"}, kReplace,
                             ScriptedSavePath{kSave, false, "/doc/b.tsr"},
                             ScriptedFolder{"Scegli una directory", "/doc", ""},
                             ScriptedOpenFile{kOpen, {"/home/x.pdf", "/home"}}, ScriptedPin{"", " 12 "}});
    EXPECT_EQ(desktop::prompts().ChooseSavePath(kSave, false, nullptr), "/doc/a.tsr");
    EXPECT_EQ(desktop::prompts().MessageBox(kReplace.text, kReplace.caption, kReplace.style, nullptr), wxNO);
    EXPECT_EQ(desktop::prompts().ChooseSavePath(kSave, false, nullptr), "/doc/b.tsr");
    EXPECT_EQ(desktop::prompts().ChooseFolder("Scegli una directory", "/doc", nullptr), "");
    const desktop::OpenFileChoice open = desktop::prompts().ChooseOpenFile(kOpen, nullptr);
    EXPECT_EQ(open.path, "/home/x.pdf");
    EXPECT_EQ(open.folder, "/home");
    // The PIN answer comes back as scripted, surrounding spaces included. The empty scripted
    // prompt matches the empty text asked.
    EXPECT_EQ(desktop::prompts().AskPin("", nullptr), " 12 ");
    // Only the box goes to shown(). The five choosers are two saves, the folder, the open and the
    // PIN, so index 2 is the folder.
    ASSERT_EQ(prompts.shown().size(), 1u);
    ASSERT_EQ(prompts.choosers().size(), 5u);
    EXPECT_EQ(prompts.choosers()[2].kind, testkit::ShownChooser::Folder);
    EXPECT_EQ(prompts.choosers()[2].chooser.message, "Scegli una directory");
    EXPECT_EQ(prompts.choosers()[3].kind, testkit::ShownChooser::OpenFile);
    EXPECT_EQ(prompts.choosers()[4].kind, testkit::ShownChooser::Pin);
}

TEST(ScriptedPrompts, TheCertificateChooserStoresItsChoiceBeforeItAnswers) {
    bool chose = false;
    // Only the first item sets choose. The second has an empty function, which ChooseCertificate
    // skips.
    ScriptedPrompts prompts({testkit::ScriptedChooser{"0", [&] { chose = true; }}, testkit::ScriptedChooser{"-1", {}}});
    EXPECT_EQ(desktop::prompts().ChooseCertificate(nullptr), "0");
    EXPECT_TRUE(chose);
    EXPECT_EQ(desktop::prompts().ChooseCertificate(nullptr), "-1");
    ASSERT_EQ(prompts.choosers().size(), 2u);
    EXPECT_EQ(prompts.choosers()[1].kind, testkit::ShownChooser::Certificate);
}

// Each case builds its ScriptedPrompts inside steps, so its destructor also runs inside failuresOf
// and its never-shown failures are captured too.
TEST(ScriptedPrompts, EveryUnexpectedPromptFailsAndIsCancelled) {
    struct Case {
        const char* name;
        std::function<void()> steps;
        std::vector<std::string> expected;  // a piece of each failure, in order
    };
    const Case cases[] = {
        {"another kind, then the expected one",
         [] {
             ScriptedPrompts prompts({ScriptedSavePath{kSave, true, "/doc/a.tsr"}});
             // The wrong kind consumes nothing, so the scripted save still answers this call and
             // only one failure results.
             EXPECT_EQ(desktop::prompts().ChooseFolder("Scegli una directory", "/doc", nullptr), "");
             EXPECT_EQ(desktop::prompts().ChooseSavePath(kSave, true, nullptr), "/doc/a.tsr");
         },
         {"unexpected folder chooser Scegli una directory (prompt 0), expected save chooser Salva Marca."}},
        {"another wildcard and no replace check",
         [] {
             ScriptedPrompts prompts({ScriptedSavePath{kSave, true, "/doc/a.tsr"}});
             desktop::FileChooser other = kSave;
             other.wildcard = "*";
             // Gives two failures: the wildcard mismatch, whose message holds the expected
             // wildcard text, and the confirmReplace mismatch.
             desktop::prompts().ChooseSavePath(other, false, nullptr);
         },
         {"Marca temporale", "confirmReplace"}},
        {"one more than the script",
         [] {
             ScriptedPrompts prompts;
             // With an empty script, the open chooser is cancelled with its start folder "/home"
             // and the box with wxCANCEL.
             EXPECT_EQ(desktop::prompts().ChooseOpenFile(kOpen, nullptr).folder, "/home");
             EXPECT_EQ(desktop::prompts().MessageBox("Errore.", "Errore", wxOK | wxICON_ERROR, nullptr), wxCANCEL);
         },
         {"unexpected open-file chooser", "unexpected message box Errore: Errore."}},
        {"a PIN prompt with another text, and one not scripted",
         [] {
             ScriptedPrompts prompts({ScriptedPin{"Immetti password utente:tester", "pw"}});
             // The prompt text differs, which fails, but the scripted answer is still returned.
             // The third call finds the script exhausted and gets "-1".
             EXPECT_EQ(desktop::prompts().AskPin("", nullptr), "pw");
             EXPECT_EQ(desktop::prompts().AskPin("", nullptr), "-1");
         },
         {"Immetti password utente:tester", "unexpected PIN prompt \"\""}},
        {"the certificate chooser where a PIN prompt was expected",
         [] {
             ScriptedPrompts prompts({testkit::ScriptedPin{"", "1"}});
             // The wrong kind is cancelled with "-1" and leaves the PIN item for the next call.
             EXPECT_EQ(desktop::prompts().ChooseCertificate(nullptr), "-1");
             EXPECT_EQ(desktop::prompts().AskPin("", nullptr), "1");
         },
         {"unexpected certificate chooser (prompt 0), expected PIN prompt"}},
        {"never shown",
         [] {
             // Nothing is shown, so the destructor reports both items in script order.
             ScriptedPrompts prompts({kReplace, ScriptedFolder{"Scegli una directory", "/doc", "/out"}});
         },
         {"never shown: message box Salva Marca.", "never shown: folder chooser"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> failures = failuresOf(c.steps);
        // The number of failures must match, and each message must contain its expected piece in
        // the same order.
        ASSERT_EQ(failures.size(), c.expected.size());
        for (size_t i = 0; i < failures.size(); ++i) EXPECT_THAT(failures[i], testing::HasSubstr(c.expected[i]));
    }
}

}  // namespace
