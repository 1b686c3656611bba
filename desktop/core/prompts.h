// Every question the desktop program puts to the user goes through this
// interface, so that tests answer it with a recording fake instead of a
// window that waits for a click.
#pragma once

#include <wx/string.h>

class wxWindow;

namespace desktop {

class Prompts {
public:
    virtual ~Prompts() = default;
    // A message box as the toolkit's wxMessageBox shows it: style holds the
    // buttons (wxOK, wxYES_NO, wxCANCEL) and the icon (wxICON_...); the
    // answer is wxOK, wxYES, wxNO or wxCANCEL.
    virtual int MessageBox(const wxString& text, const wxString& caption, long style, wxWindow* parent) = 0;
};

// The prompts in use: the toolkit's own unless others were installed.
Prompts& prompts();
// Installs prompts (not owned); nullptr puts the toolkit's back.
void usePrompts(Prompts* replacement);

}  // namespace desktop
