/*
 * Drives a program started as a tied child of the test, its output written to a file in its own
 * temporary folder and read back on demand. Its windows are found and driven with xdotool, each
 * call bounded by timeout 10, and any xdotool failure becomes a test failure. Its end is recorded
 * in end_ the first time it is seen, so running, endedWithin, waitForExit, stop and the destructor
 * all answer from the same record. A failed wait reports the windows shown and a numbered picture
 * of the display, then stops the program.
 */
#include "running_program.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <sstream>
#include <thread>

#include "run_program.h"
#include "screenshot.h"

namespace testkit::gui {
namespace {

// Strips trailing newlines and carriage returns, so xdotool's "Harness demo\n" equals the title.
std::string chomp(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// A failed wait's picture, named after the test and numbered, so a run under
// load that fails once shows what was on screen.
std::string failurePicture() {
    // Shared by every failure in the process, so each picture gets a new number, even within one
    // test.
    static int count = 0;
    std::string name = "failed";
    // Outside a running test the name stays "failed".
    if (const auto* test = testing::UnitTest::GetInstance()->current_test_info())
        name = std::string(test->test_suite_name()) + "." + test->name();
    // A '/' in a test's name would otherwise be taken as a folder in the picture's path.
    for (char& c : name)
        if (c == '/') c = '_';
    // For example, the third failed wait of the run, in Suite.Test, is saved as Suite.Test-3.
    return saveScreenshot(name + "-" + std::to_string(++count));
}

}  // namespace

RunningProgram::RunningProgram(const std::vector<std::string>& argv, const ProgramOptions& options)
    : name_(argv.empty() ? "" : argv[0]) {
    TiedChildOptions tied;
    // Standard output and error go to this file in dir_, read back by output().
    tied.outputPath = dir_.file("output");
    tied.setEnv = options.setEnv;
    tied.unsetEnv = options.unsetEnv;
    pid_ = startTiedChild(argv, tied, SIGKILL);
}

RunningProgram::~RunningProgram() { stop(); }

std::string RunningProgram::output() const {
    // Before the child has written anything the file may not exist, which reads as empty output.
    return fileExists(dir_.file("output")) ? readFile(dir_.file("output")) : "";
}

bool RunningProgram::running() { return !endedWithin(std::chrono::milliseconds(0)); }

bool RunningProgram::endedWithin(std::chrono::milliseconds timeout) {
    // waitForChild is asked only until it reports an end; after that the recorded end answers, so
    // the child's end is collected once and reused.
    if (!end_) end_ = waitForChild(pid_, timeout);
    return end_.has_value();
}

ChildEnd RunningProgram::stop() {
    // An already ended program returns its recorded end without its pid being signalled again.
    if (!end_) end_ = stopChild(pid_);
    return *end_;
}

std::string RunningProgram::describe() const { return name_ + " (pid " + std::to_string(pid_) + ")"; }

std::string RunningProgram::screenState() {
    std::string state = "its windows shown:";
    const auto shown = shownWindows();
    // For example two windows give: its windows shown: "A" "B"; none gives: its windows shown:
    // none.
    if (shown.empty()) state += " none";
    for (const auto& [id, title] : shown) state += " \"" + title + "\"";
    const std::string picture = failurePicture();
    return state + (picture.empty() ? "; no picture of the display" : "; the display: " + picture);
}

std::vector<std::pair<WindowId, std::string>> RunningProgram::shownWindows() {
    std::vector<std::pair<WindowId, std::string>> shown;
    const ProgramResult found =
        runProgram({"timeout", "10", "xdotool", "search", "--all", "--onlyvisible", "--pid", std::to_string(pid_), ""});
    std::istringstream ids(found.exitCode == 0 ? found.output : "");
    for (std::string id; std::getline(ids, id);) {
        const ProgramResult name = runProgram({"timeout", "10", "xdotool", "getwindowname", id});
        // A window that closed between search and naming makes getwindowname fail and is skipped.
        if (name.exitCode == 0) shown.emplace_back(std::stoul(id), chomp(name.output));
    }
    return shown;
}

WindowId RunningProgram::focusedWindow() {
    const ProgramResult found = runProgram({"timeout", "10", "xdotool", "getwindowfocus"});
    // A failure or unparsable output reads as 0, no window.
    if (found.exitCode != 0) return 0;
    try {
        return std::stoul(found.output);
    } catch (const std::exception&) {
        return 0;
    }
}

WindowId RunningProgram::waitForWindow(const std::string& title, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Polls every 50 ms; the deadline is checked after each search, so even a zero timeout
    // searches once.
    while (running()) {
        for (const auto& [id, name] : shownWindows())
            if (name == title) return id;
        if (std::chrono::steady_clock::now() >= deadline) {
            // The report, with its picture, is made before stop so it shows the program as it was
            // when the wait ran out.
            ADD_FAILURE() << "no window \"" << title << "\" of " << describe() << " within " << timeout.count()
                          << " ms; " << screenState() << "; its output:\n"
                          << output();
            stop();
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Reached when running() turns false: the program ended before the title came, and the failure
    // is reported at once, without waiting for the deadline.
    ADD_FAILURE() << describe() << " ended before its window \"" << title << "\" came; its output:\n" << output();
    return 0;
}

bool RunningProgram::xdotool(const std::vector<std::string>& args, std::string* out) {
    std::vector<std::string> argv = {"timeout", "10", "xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    const ProgramResult result = runProgram(argv);
    // The output is handed back whether or not xdotool succeeded.
    if (out != nullptr) *out = result.output;
    if (result.exitCode == 0) return true;
    std::string command;
    for (const auto& a : args) command += " " + a;
    ADD_FAILURE() << "xdotool" << command << " failed for " << describe() << ": " << result.output;
    return false;
}

bool RunningProgram::focus(WindowId window) { return xdotool({"windowfocus", "--sync", std::to_string(window)}); }

bool RunningProgram::type(WindowId window, const std::string& text) {
    // Keys go to whatever has the focus, so nothing is typed unless focusing worked; "--" keeps
    // text that starts with '-' from being read as an option.
    return focus(window) && xdotool({"type", "--delay", "20", "--", text});
}

bool RunningProgram::key(WindowId window, const std::string& keys) {
    return focus(window) && xdotool({"key", "--", keys});
}

bool RunningProgram::typeIntoFocus(const std::string& text) { return xdotool({"type", "--delay", "20", "--", text}); }

bool RunningProgram::keyIntoFocus(const std::string& keys) { return xdotool({"key", "--", keys}); }

std::optional<ChildEnd> RunningProgram::waitForExit(std::chrono::milliseconds timeout) {
    // An end already recorded is returned at once.
    if (endedWithin(timeout)) return end_;
    ADD_FAILURE() << describe() << " did not end within " << timeout.count() << " ms; " << screenState()
                  << "; its output:\n"
                  << output();
    // Stopped only after screenState, so its picture still shows the program's windows.
    stop();
    return std::nullopt;
}

}  // namespace testkit::gui
