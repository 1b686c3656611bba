// The driver of real programs, tried on the harness's own small program,
// and the promise that no Xvfb or child outlives a test program.
#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "run_program.h"
#include "running_program.h"
#include "temp_dir.h"
#include "xvfb.h"

namespace {

using testkit::gui::RunningProgram;

TEST(RunningProgram, FindsTheDialogTypesConfirmsTheBoxAndTellsASignalFromAStatus) {
    struct Case {
        const char* ending;
        bool signalled;
        int exitCode;
        int signal;
    };
    const Case cases[] = {
        {"3", false, 3, 0},
        {"0", false, 0, 0},
        {"signal", true, -1, SIGUSR1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ending);
        RunningProgram demo({HARNESS_DEMO, "dialog", c.ending});
        const auto dialog = demo.waitForWindow("Harness demo");
        ASSERT_NE(dialog, 0u);
        ASSERT_TRUE(demo.type(dialog, "ciao mondo"));
        ASSERT_TRUE(demo.key(dialog, "Return"));
        const auto box = demo.waitForWindow("Harness answer");
        ASSERT_NE(box, 0u);
        ASSERT_TRUE(demo.key(box, "Return"));
        const auto end = demo.waitForExit();
        ASSERT_TRUE(end.has_value());
        EXPECT_EQ(end->signalled, c.signalled);
        EXPECT_EQ(end->exitCode, c.exitCode);
        EXPECT_EQ(end->signal, c.signal);
        EXPECT_THAT(demo.output(), testing::HasSubstr("typed: ciao mondo\n"));
    }
}

TEST(RunningProgram, AWaitForAWindowThatNeverComesFailsAndEndsTheProgram) {
    // Titles are matched whole and with their case.
    for (const char* title : {"Nessuna finestra", "Harness", "harness demo"}) {
        SCOPED_TRACE(title);
        RunningProgram demo({HARNESS_DEMO, "dialog", "0"});
        ASSERT_NE(demo.waitForWindow("Harness demo"), 0u);
        testing::TestPartResultArray failures;
        testkit::gui::WindowId found = 1;
        const auto start = std::chrono::steady_clock::now();
        {
            testing::ScopedFakeTestPartResultReporter reporter(
                testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
            found = demo.waitForWindow(title, std::chrono::milliseconds(1000));
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
        EXPECT_EQ(found, 0u);
        ASSERT_EQ(failures.size(), 1);
        EXPECT_TRUE(failures.GetTestPartResult(0).nonfatally_failed());
        const std::string message = failures.GetTestPartResult(0).message();
        EXPECT_THAT(message, testing::HasSubstr(title));
        EXPECT_THAT(message, testing::HasSubstr("its windows shown: \"Harness demo\""));
        const std::string marker = "the display: ";
        const auto picture = message.find(marker);
        ASSERT_NE(picture, std::string::npos) << message;
        const std::string path =
            message.substr(picture + marker.size(), message.find(';', picture) - picture - marker.size());
        EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
        EXPECT_FALSE(demo.running());
        EXPECT_TRUE(demo.stop().signalled);
    }
}

TEST(RunningProgram, AProgramThatEndsFirstFailsTheWaitAtOnce) {
    RunningProgram demo({HARNESS_DEMO, "no such mode"});
    testing::TestPartResultArray failures;
    {
        testing::ScopedFakeTestPartResultReporter reporter(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        EXPECT_EQ(demo.waitForWindow("Harness demo"), 0u);
    }
    ASSERT_EQ(failures.size(), 1);
    EXPECT_THAT(failures.GetTestPartResult(0).message(), testing::HasSubstr("ended before"));
    EXPECT_THAT(failures.GetTestPartResult(0).message(), testing::HasSubstr("usage:"));
    EXPECT_EQ(demo.stop().exitCode, 64);
}

// The test runs this very program again on itself in one of two roles: it
// starts a child under its own Xvfb, writes both pids and its display, then
// aborts or returns. Afterwards neither may be left.
constexpr const char* kRoleVariable = "OSTROVA_HARNESS_ROLE";
constexpr const char* kReportVariable = "OSTROVA_HARNESS_REPORT";

void playRole(const std::string& role) {
    RunningProgram demo({HARNESS_DEMO, "dialog", "0"});
    ASSERT_NE(demo.waitForWindow("Harness demo"), 0u);
    {
        std::ofstream report(getenv(kReportVariable));
        report << testkit::gui::Xvfb::running()->pid() << " " << demo.pid() << " "
               << testkit::gui::Xvfb::running()->display() << "\n";
    }
    if (role == "abort") abort();
}

bool gone(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (testkit::gui::processAlive(pid)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

TEST(RunningProgram, NoXvfbOrChildOutlivesTheTestProgram) {
    if (const char* role = getenv(kRoleVariable)) return playRole(role);
    struct Case {
        const char* role;
        int exitCode;  // -1: ended by a signal
    };
    const Case cases[] = {{"return", 0}, {"abort", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.role);
        testkit::TempDir dir;
        testkit::ProgramRun run;
        run.setEnv = {{kRoleVariable, c.role}, {kReportVariable, dir.file("report")}};
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        const auto* test = testing::UnitTest::GetInstance()->current_test_info();
        const auto result = testkit::runProgram(
            {self, std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()}, run);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
        std::ifstream report(dir.file("report"));
        pid_t xvfb = 0, child = 0;
        std::string display;
        ASSERT_TRUE(report >> xvfb >> child >> display) << result.out << result.err;
        EXPECT_NE(display, testkit::gui::Xvfb::running()->display());
        EXPECT_TRUE(gone(xvfb)) << "Xvfb " << xvfb;
        EXPECT_TRUE(gone(child)) << "child " << child;
    }
}

}  // namespace

namespace {

// The toolkit's choosers of the prompt interface on GTK's real dialogs
// (the dialog hook cannot fill them in-process), driven through their
// location field.
TEST(ToolkitChoosers, AnswersComeFromTheRealDialogs) {
    testkit::TempDir dir;
    std::filesystem::create_directory(dir.file("scelta"));
    testkit::writeFile(dir.file("scelta/documento.pdf"), "x");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* title;
        std::vector<std::string> keys;  // "type:" + text, or key names
        std::string expected;           // what the program prints, from the start of a line
    };
    // Answers are typed relative to the folder each chooser opens in. Under
    // load, GTK dropped the end of a typed absolute path while it completed it
    // from a crowded /tmp, and the folder chooser took the cut path as its
    // answer, which no retry can undo.
    const Case cases[] = {
        {"save typed",
         {"save", dir.path(), dir.file("a.pdf.p7m")},
         "Harness save",
         {"ctrl+a", "type:nuovo.pdf.p7m", "Return"},
         "chose: " + dir.file("nuovo.pdf.p7m") + "\n"},
        {"save cancelled", {"save", dir.path(), dir.file("a.pdf.p7m")}, "Harness save", {"Escape"}, "chose: \n"},
        {"folder typed",
         {"folder", dir.path()},
         "Harness folder",
         {"ctrl+l", "type:scelta", "Return"},
         "chose: " + dir.file("scelta") + "\n"},
        {"folder cancelled", {"folder", dir.path()}, "Harness folder", {"Escape"}, "chose: \n"},
        // The folder a typed path leaves the chooser in is GTK's business.
        {"open typed",
         {"open", dir.path()},
         "Harness open",
         {"ctrl+l", "type:scelta/documento.pdf", "Return"},
         "chose: " + dir.file("scelta/documento.pdf") + "\nfolder: "},
        {"open cancelled", {"open", dir.path()}, "Harness open", {"Escape"}, "chose: \nfolder: " + dir.path() + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv = {HARNESS_DEMO};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        RunningProgram demo(argv);
        const auto chooser = demo.waitForWindow(c.title);
        ASSERT_NE(chooser, 0u);
        const auto press = [&](const std::vector<std::string>& keys) {
            for (const auto& key : keys) {
                if (key.rfind("type:", 0) == 0)
                    ASSERT_TRUE(demo.type(chooser, key.substr(5)));
                else
                    ASSERT_TRUE(demo.key(chooser, key));
            }
        };
        press(c.keys);
        // A dialog still open 15 s after its answer was typed has lost typed
        // characters: as a user would, the test types the answer again over
        // the field's text, twice at most (the same keys, with the location
        // field's text selected once it opens).
        std::vector<std::string> again = c.keys;
        if (!again.empty() && again.front() == "ctrl+l") again.insert(again.begin() + 1, "ctrl+a");
        const bool typesAnAnswer = std::any_of(c.keys.begin(), c.keys.end(),
                                               [](const std::string& key) { return key.rfind("type:", 0) == 0; });
        const auto stillAsking = [&] {
            for (const auto& [window, title] : demo.shownWindows())
                if (window == chooser) return true;
            return false;
        };
        for (int retry = 0; retry < 2 && typesAnAnswer && !demo.endedWithin(std::chrono::seconds(15)) && stillAsking();
             ++retry)
            press(again);
        const auto end = demo.waitForExit();
        ASSERT_TRUE(end.has_value());
        EXPECT_EQ(end->exitCode, 0);
        EXPECT_THAT("\n" + demo.output(), testing::HasSubstr("\n" + c.expected));
    }
}

}  // namespace
