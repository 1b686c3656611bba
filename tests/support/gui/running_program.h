// A real program driven by a window test: started under the test's display
// and environment, its windows found by exact title (xdotool search),
// focused, typed into and keyed (xdotool, which needs no window manager),
// its end waited for with status and signal apart. It is ended by its pid
// when the object goes (the test ends) or a wait fails, and by the
// parent-death signal when the test program dies first.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "temp_dir.h"
#include "tied_child.h"

namespace testkit::gui {

// An X window id; 0 is none.
using WindowId = unsigned long;

struct ProgramOptions {
    std::vector<std::pair<std::string, std::string>> setEnv;  // added or replaced
    std::vector<std::string> unsetEnv;                        // removed
};

class RunningProgram {
public:
    // argv[0] is looked up on PATH. Throws std::runtime_error when it cannot
    // be started.
    explicit RunningProgram(const std::vector<std::string>& argv, const ProgramOptions& options = {});
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    pid_t pid() const { return pid_; }
    // Standard output and error so far.
    std::string output() const;
    bool running();

    // The program's visible window titled exactly title. When none comes in
    // time, or the program ends first, the test fails, the program is ended
    // and the answer is 0. A wait that times out names the windows shown and
    // saves a picture of the display.
    WindowId waitForWindow(const std::string& title, std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // The program's windows on screen now, each with its title.
    std::vector<std::pair<WindowId, std::string>> shownWindows();
    // The window that has the keyboard focus now (0: none of a client).
    WindowId focusedWindow();
    // Each focuses the window first (xdotool windowfocus --sync); false, with
    // a failed test, when xdotool fails.
    bool focus(WindowId window);
    bool type(WindowId window, const std::string& text);
    // Key names as xdotool takes them: "Return", "Escape", "ctrl+a", "Tab".
    bool key(WindowId window, const std::string& keys);
    // As a user types: into whatever window has the focus, focusing none.
    bool typeIntoFocus(const std::string& text);
    bool keyIntoFocus(const std::string& keys);

    // How the program ended. When it has not ended in time the test fails
    // (naming the windows shown, with a picture of the display), the program
    // is ended and the answer is empty.
    std::optional<ChildEnd> waitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Whether it has ended, waiting up to timeout; no test fails either way.
    bool endedWithin(std::chrono::milliseconds timeout);
    // Ends it now (SIGTERM, then SIGKILL) and tells how it ended.
    ChildEnd stop();

private:
    bool xdotool(const std::vector<std::string>& args, std::string* output = nullptr);
    std::string describe() const;
    // For a failed wait: the titles shown and where the display's picture went.
    std::string screenState();

    TempDir dir_;
    std::string name_;
    pid_t pid_ = -1;
    std::optional<ChildEnd> end_;
};

}  // namespace testkit::gui
