// Showing a file to the user before it is signed: a signed kind in a
// document window of the main window (the operation hooks' openDocument),
// or, without one, handed to the first instance; any other file with the
// desktop's opener and its warning.
#pragma once

#include <wx/string.h>

class wxWindow;

// frame: the main window, none in a later instance.
void ShowFileToUser(wxWindow* frame, const wxString& path);

// One hand-over request for path to the first instance, dropped silently
// when none answers.
void HandPathOver(const wxString& path);
