// The library's trace for a desktop user who asked for one: it is on only
// while the installation holds the folder "ssl/trace" (never made here), and
// it goes to the user's own "<user folder>/.Ostrova/tolm.log", never to a
// folder every user shares: the records hold paths and certificate names.
#pragma once

#include <wx/string.h>

// When "<rootDir>/ssl/trace" is a folder: opens (making it when missing)
// "<homeDir>/.Ostrova/tolm.log" as a private regular file of the user's own
// (platform::openOwnAppendFile), never through a symbolic link, and only
// then hands it to the library with log level 3. True when the trace is on.
bool StartTraceLog(const wxString& rootDir, const wxString& homeDir);
