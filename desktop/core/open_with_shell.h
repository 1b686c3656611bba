// Opening a file with the desktop's default application, with a warning
// first for files that are programs or scripts (program_file.h).
#pragma once

#include <wx/string.h>

// True when the opener could not be started. With check set, a program or
// script (IsProgramFile) asks first; No opens nothing (false).
bool OpenWithShell(const wxString& path, bool check);
