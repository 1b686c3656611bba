// Opening a file with the desktop's default application, with a warning
// first for names that look like programs or scripts.
#pragma once

#include <wx/string.h>

// True when the opener could not be started. With check set, a name ending
// in a program or script extension asks first; No opens nothing (false).
bool OpenWithShell(const wxString& path, bool check);
