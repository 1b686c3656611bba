// The user's folder: what the programs call the value of "USERPROFILE".
//
// Taken from the environment variable USERPROFILE when it is set and not
// empty, else from HOME, else from the user's password database entry. A
// value longer than 999 bytes counts as missing (the next source is tried),
// never cut: a cut path would name some other folder. Every program of the
// suite (engine, desktop program, extension) resolves it here, so the desktop
// program's home folder and the engine's ".Ostrova" folder agree.
#pragma once

#include <string>

namespace platform {

// The folder, or "" when no source gives a usable one.
std::string userFolder();

}  // namespace platform
