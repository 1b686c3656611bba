// The X server of one window-test process: Xvfb on a display number it
// picks itself (-displayfd), so parallel test programs never share one.
// DISPLAY names it for the object's life; it is stopped by its pid at the
// end, and the parent-death signal ends it when the test program dies first.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "scoped_env.h"

namespace testkit::gui {

class Xvfb {
public:
    // Starts "Xvfb -displayfd FD -nolisten tcp -noreset -screen 0
    // 1280x1024x24" (or the screen OSTROVA_TEST_SCREEN names, such as
    // "1024x768x24") and waits until a client can connect (30 s at most). Throws std::runtime_error with its
    // output when it does not start.
    Xvfb();
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    // ":N".
    const std::string& display() const { return display_; }
    pid_t pid() const { return pid_; }
    // The server of this process, nullptr when none runs.
    static Xvfb* running();

private:
    pid_t pid_ = -1;
    std::string display_;
    std::string logPath_;
    std::optional<ScopedEnv> displayEnv_;
};

}  // namespace testkit::gui
