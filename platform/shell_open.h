// The shell's "open" of a file: the desktop's default application for it,
// through xdg-open with the path as its one argument (never a command text,
// so no character of the path is ever interpreted). xdg-open is started
// detached from the caller (a session of its own) and never left a zombie.
#pragma once

#include <string>

namespace platform {

// True when xdg-open was started; false when it could not be (not on PATH,
// not executable, no process). What it does then it reports only in its
// own output.
bool openWithDefaultApplication(const std::string& path);

// The program at the absolute path started the same way, detached, with the
// path as its only argument (no shell); false when it could not be started
// (missing, not executable, not a program).
bool startProgram(const std::string& path);

}  // namespace platform
