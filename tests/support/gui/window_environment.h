// The environment of a window-test process, set for the object's life and
// inherited by every program the test starts: no accessibility bus
// (NO_AT_BRIDGE), a UTF-8 locale (under the C locale the toolkit turns
// non-ASCII text into an empty string), a fixed time zone, a private HOME
// and USERPROFILE, X11 for GDK, settings in memory, a font configuration
// that also finds fonts-wine's Tahoma (FONTCONFIG_FILE), and a recording
// xdg-open first on PATH.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "fake_xdg_open.h"
#include "scoped_env.h"
#include "temp_dir.h"

namespace testkit::gui {

// The zone of every window test unless a test sets another.
inline constexpr const char* kTestTimeZone = "Europe/Rome";

class WindowEnvironment {
public:
    WindowEnvironment();
    ~WindowEnvironment();
    WindowEnvironment(const WindowEnvironment&) = delete;
    WindowEnvironment& operator=(const WindowEnvironment&) = delete;

    // HOME and USERPROFILE: an empty private folder.
    std::string home() const { return dir_.file("home"); }
    const FakeXdgOpen& xdgOpen() const { return xdgOpen_; }

private:
    TempDir dir_;
    std::vector<std::unique_ptr<ScopedEnv>> vars_;
    FakeXdgOpen xdgOpen_;
};

// The environment of this process, made by the window tests' main; throws
// std::logic_error when there is none.
WindowEnvironment& windowEnvironment();

}  // namespace testkit::gui
