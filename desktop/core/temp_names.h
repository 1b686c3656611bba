// Temporary file names. Names without a folder of their own live in one
// private folder per process (mode 0700, made on first use in the system's
// temporary folder, removed with its contents when the process ends, also
// by exit() from the command line or an early end of start-up, or on
// SIGTERM, SIGINT or SIGHUP; a later start removes those of processes that
// died without it): a name that
// is made, deleted and handed out is safe only where no other user can
// create files.
#pragma once

#include <wx/string.h>

// A fresh name from prefix: in the private folder when the prefix names no
// folder, else in the prefix's folder. The file that reserved the name is
// deleted again. "" when no name could be made.
wxString MakeTempFileName(const wxString& prefix);
// The same as a malloc'd code-page copy the caller frees; NULL for "".
char* MakeTempFileNameC(const wxString& prefix);
// The private folder (no trailing separator), "" when it cannot be made.
// Named "ostrova-<pid>-XXXXXX".
wxString GetTempDirectory();
// Removes this process's private folder now (at exit, and on a terminating
// signal before the program leaves).
void RemovePrivateTempFolder();
// Removes the user's own private folders of processes that are gone (a
// crash, a kill): at start-up, in the system's temporary folder. Gone: no
// process has the id, or a zombie has it, or another user's process
// (platform::processGone).
void RemoveStaleTempFolders();
