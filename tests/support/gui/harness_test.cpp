// The in-process side of the window test harness: what the test main makes
// of the toolkit's assertions and unexpected dialogs, wxTEST_DIALOG's
// checks, the toolkit's side of the prompt interface, waitUntil, the test
// environment and the screenshot helper.
#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wx/app.h>
#include <wx/datetime.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "dialog_testing.h"
#include "prompts.h"
#include "run_program.h"
#include "screenshot.h"
#include "temp_dir.h"
#include "wait_until.h"
#include "window_environment.h"
#include "xvfb.h"

namespace {

using testkit::gui::ExpectMessageBox;
using testkit::gui::ExpectSaveChooser;

// EXPECT_NONFATAL_FAILURE's statement cannot reach locals: answers go here.
int boxAnswer;
// Set to a non-empty choice before the unexpected chooser, so the empty path seen afterwards can
// only come from the cancel the guard answers.
desktop::OpenFileChoice openAnswer;

// No wxTEST_DIALOG wraps this box, so the test main's dialog hook reports it as a failure and
// answers cancel; the test expects wxCANCEL back from MessageBox.
void showUnexpectedBox() {
    boxAnswer = desktop::prompts().MessageBox("Nessuno risponde", "Errore", wxOK | wxICON_ERROR, nullptr);
}
void showUnexpectedChooser() {
    openAnswer =
        desktop::prompts().ChooseOpenFile({"Seleziona un file..", "/tmp", "Tutti i file (*.*)|*", ""}, nullptr);
}
// wxFAIL_MSG reaches the assert handler installed by the test main, which adds a nonfatal failure
// carrying the message instead of opening a dialog.
void failAToolkitAssertion() { wxFAIL_MSG("harness check"); }
// A default-constructed wxDateTime is invalid, so formatting it trips the toolkit's own checks;
// the formatted text is discarded.
void formatAnInvalidDate() { (void)wxDateTime().Format(); }
// The expectation names other text than the box shows, so wxTEST_DIALOG reports the mismatch as a
// failure that names the expected text.
void showAnotherBoxThanExpected() {
    wxTEST_DIALOG(boxAnswer = desktop::prompts().MessageBox("Altro testo", "Errore", wxOK | wxICON_ERROR, nullptr),
                  ExpectMessageBox("Testo atteso", "Errore", wxOK | wxICON_ERROR, wxOK));
}
// Nothing is shown, so the expectation is left unused and wxTEST_DIALOG fails naming the box it
// waited for.
void expectABoxNeverShown() {
    wxTEST_DIALOG((void)0, ExpectMessageBox("Mai mostrato", "Attenzione", wxOK | wxICON_WARNING, wxOK));
}

TEST(Harness, UnexpectedDialogsFailTheTestWithoutBlocking) {
    // Reset so a value left by another test cannot satisfy the wxCANCEL check.
    boxAnswer = 0;
    // EXPECT_NONFATAL_FAILURE needs exactly one nonfatal failure whose message contains the text;
    // returning at all shows the box did not block.
    EXPECT_NONFATAL_FAILURE(showUnexpectedBox(), "unexpected message box \"Errore\": Nessuno risponde");
    EXPECT_EQ(boxAnswer, wxCANCEL);
    openAnswer = {"x", "y"};
    EXPECT_NONFATAL_FAILURE(showUnexpectedChooser(), "unexpected chooser");
    EXPECT_EQ(openAnswer.path, "");
}

TEST(Harness, FailedToolkitAssertionsFailTheTest) {
    EXPECT_NONFATAL_FAILURE(failAToolkitAssertion(), "harness check");
    // One of the toolkit's own, which asserts more than once on the way.
    testing::TestPartResultArray failures;
    {
        // Failures are collected here instead of reported, because the invalid date asserts more
        // than once and EXPECT_NONFATAL_FAILURE accepts only one.
        testing::ScopedFakeTestPartResultReporter reporter(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        formatAnInvalidDate();
    }
    // At least one must be caught, and each must be nonfatal and come from the date check rather
    // than from some other assertion.
    ASSERT_GT(failures.size(), 0);
    for (int i = 0; i < failures.size(); ++i) {
        EXPECT_TRUE(failures.GetTestPartResult(i).nonfatally_failed());
        EXPECT_THAT(failures.GetTestPartResult(i).message(), testing::HasSubstr("invalid wxDateTime"));
    }
}

TEST(Harness, TestDialogChecksTheBoxAndReportsToGoogleTest) {
    struct Case {
        const char* name;
        int answer;
    };
    // Both answers of a yes/no box, so the value returned is shown to be the one the expectation
    // gives, not a fixed one.
    const Case cases[] = {{"yes", wxYES}, {"no", wxNO}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int answer = 0;
        wxTEST_DIALOG(
            answer = desktop::prompts().MessageBox("Sostituirlo?", "Salva", wxYES_NO | wxICON_WARNING, nullptr),
            ExpectMessageBox("Sostituirlo?", "Salva", wxYES_NO | wxICON_WARNING, c.answer));
        EXPECT_EQ(answer, c.answer);
    }
    boxAnswer = 0;
    // Each helper's single failure must name the expected text, proving the report comes from the
    // expectation.
    EXPECT_NONFATAL_FAILURE(showAnotherBoxThanExpected(), "Testo atteso");
    EXPECT_NONFATAL_FAILURE(expectABoxNeverShown(), "Mai mostrato");
}

// GTK selects a file preset in an open chooser only once its folder has
// loaded, so the hook gives no path there; the chosen path is tried on the
// real dialog (running_program_test.cpp).
TEST(Harness, CancelledOpenFileChooserGivesNoPathAndTheStartFolder) {
    testkit::TempDir dir;
    const desktop::FileChooser chooser{"Seleziona un file..", wxString::FromUTF8(dir.path()), "Tutti i file (*.*)|*",
                                       ""};
    desktop::OpenFileChoice answer;
    // The hook leaves a path in the cancelled dialog, as GTK can.
    const std::string other = testkit::TempDir().path();
    // The cancelled dialog holds a path in another temporary folder; the answer must still have no
    // path and keep dir as its folder.
    wxTEST_DIALOG(answer = desktop::prompts().ChooseOpenFile(chooser, nullptr),
                  wxExpectModal<wxFileDialog>(wxString::FromUTF8(other + "/x.pdf"), wxID_CANCEL));
    EXPECT_EQ(answer.path, "");
    EXPECT_EQ(answer.folder.utf8_string(), dir.path());
}

TEST(Harness, SaveChooserAnswersFromTheModalResult) {
    testkit::TempDir dir;
    const std::string chosen = dir.file("firmato.pdf.p7m");
    const desktop::FileChooser chooser{"Salva file firmato.", wxString::FromUTF8(dir.path()),
                                       "File firmati (*.p7m)|*.p7m", wxString::FromUTF8(dir.file("a.pdf.p7m"))};
    // Both replace-confirmation settings get an accepted and a cancelled chooser; the accepted
    // answer is the chosen path, not the preset a.pdf.p7m.
    for (bool confirmReplace : {false, true}) {
        SCOPED_TRACE(confirmReplace);
        wxString answer;
        wxTEST_DIALOG(answer = desktop::prompts().ChooseSavePath(chooser, confirmReplace, nullptr),
                      ExpectSaveChooser(wxString::FromUTF8(chosen)));
        EXPECT_EQ(answer.utf8_string(), chosen);
        wxTEST_DIALOG(answer = desktop::prompts().ChooseSavePath(chooser, confirmReplace, nullptr),
                      ExpectSaveChooser(wxString::FromUTF8(chosen), wxID_CANCEL));
        // A cancel gives an empty answer even though the expectation still carries a path.
        EXPECT_EQ(answer, "");
    }
}

TEST(Harness, WaitUntilProcessesEventsAndIdleTime) {
    bool fired = false;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { fired = true; });
    // Fires once after 50 ms; the flag can only turn true if waitUntil runs the event loop
    // meanwhile.
    timer.StartOnce(50);
    EXPECT_TRUE(testkit::gui::waitUntil([&] { return fired; }));

    bool called = false;
    // CallAfter queues the call; it runs only when pending events are processed.
    wxTheApp->CallAfter([&] { called = true; });
    EXPECT_TRUE(testkit::gui::waitUntil([&] { return called; }));

    // Deferred destruction happens in idle time.
    bool destroyed = false;
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Finestra");
    frame->Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent& e) {
        // Only the frame's own destruction counts; Skip lets the toolkit's handling of the event
        // go on.
        if (e.GetWindow() == frame) destroyed = true;
        e.Skip();
    });
    frame->Show();
    frame->Destroy();
    EXPECT_TRUE(testkit::gui::waitUntil([&] { return destroyed; }));

    const auto start = std::chrono::steady_clock::now();
    // A condition that never holds must make waitUntil give up with false after the timeout: not
    // before 300 ms, and well within 5 s.
    EXPECT_FALSE(testkit::gui::waitUntil([] { return false; }, std::chrono::milliseconds(300)));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(300));
    EXPECT_LT(waited, std::chrono::seconds(5));
}

TEST(Harness, TheEnvironmentIsPrivateAndFixed) {
    // An unset variable reads as "(unset)", so an unset LC_ALL is told apart from an empty one.
    const auto value = [](const char* name) { return std::string(getenv(name) != nullptr ? getenv(name) : "(unset)"); };
    EXPECT_EQ(value("NO_AT_BRIDGE"), "1");
    EXPECT_EQ(value("LANG"), "C.UTF-8");
    EXPECT_EQ(value("LC_ALL"), "(unset)");
    EXPECT_EQ(value("TZ"), testkit::gui::kTestTimeZone);
    const std::string home = testkit::gui::windowEnvironment().home();
    EXPECT_EQ(value("HOME"), home);
    EXPECT_EQ(value("USERPROFILE"), home);
    struct stat info {};
    ASSERT_EQ(stat(home.c_str(), &info), 0);
    // The private home must be owner-only: mode bits 0700, nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_NE(testkit::gui::Xvfb::running(), nullptr);
    EXPECT_EQ(value("DISPLAY"), testkit::gui::Xvfb::running()->display());

    // Children find the fake first on PATH; it gets each argument whole.
    const auto& xdgOpen = testkit::gui::windowEnvironment().xdgOpen();
    // Earlier tests may have called the fake; clearing leaves only the two calls below to compare.
    xdgOpen.clear();
    // Spaces, a semicolon, a command substitution and both kinds of quote: any shell splitting or
    // evaluation would change the recorded argument or create /tmp/harness-owned, which is checked
    // afterwards.
    const std::string odd = "/tmp/a b;$(touch /tmp/harness-owned) 'c'\"d\".pdf";
    ASSERT_EQ(testkit::runProgram({"xdg-open", odd}).exitCode, 0);
    // The empty last argument must be recorded as an argument of its own, not dropped.
    ASSERT_EQ(testkit::runProgram({"xdg-open", "uno", ""}).exitCode, 0);
    // Compared as a multiset, so the order the two processes finished in does not matter.
    const testkit::gui::FakeXdgOpen::Calls expected = {{odd}, {"uno", ""}};
    EXPECT_EQ(xdgOpen.calls(), expected);
    EXPECT_FALSE(testkit::fileExists("/tmp/harness-owned"));
    xdgOpen.clear();
    EXPECT_TRUE(xdgOpen.calls().empty());
}

TEST(Harness, ScreenshotIsAPngOfTheWholeDisplay) {
    testkit::TempDir dir;
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Per il revisore");
    frame->Show();
    EXPECT_TRUE(testkit::gui::waitUntil([&] { return frame->IsShownOnScreen(); }));
    // saveScreenshot answers with the path it wrote, which must be the one asked for.
    const std::string path = testkit::gui::saveScreenshot(dir.file("display.png"));
    frame->Destroy();
    ASSERT_EQ(path, dir.file("display.png"));
    const std::string png = testkit::readFile(path);
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    // IHDR: width and height, big-endian, at bytes 16 and 20.
    const auto be32 = [&](size_t at) {
        // For example the bytes 00 00 05 00 give 0x500, that is 1280.
        return (unsigned char)png[at] << 24 | (unsigned char)png[at + 1] << 16 | (unsigned char)png[at + 2] << 8 |
               (unsigned char)png[at + 3];
    };
    // The picture covers the whole display, so its size is the display's rather than the frame's.
    EXPECT_EQ(be32(16), 1280);
    EXPECT_EQ(be32(20), 1024);
    // No second file named after the picture may be left beside it.
    EXPECT_FALSE(testkit::fileExists(path + ".next.png"));
}

}  // namespace
