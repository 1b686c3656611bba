// Every question the desktop program puts to the user goes through this
// interface, so that tests answer it with a recording fake instead of a
// window that waits for a click.
#pragma once

#include <wx/string.h>

#include "secret_text.h"

class wxWindow;

namespace desktop {

// What a file chooser shows: its message (the dialog's caption), the folder
// it starts in, its wildcard ("Tutti i file (*.*)|*"), and the path it is
// preset to after it was made (empty: no name filled in).
struct FileChooser {
    wxString message;
    wxString folder;
    wxString wildcard;
    wxString path;
};

// The answer of an open-file chooser: the chosen path, empty when it was
// cancelled, and the folder it ended in (the one it started in after a
// cancel), which the caller keeps as the last-used folder.
struct OpenFileChoice {
    wxString path;
    wxString folder;
};

class Prompts {
public:
    virtual ~Prompts() = default;
    // A message box as the toolkit's wxMessageBox shows it: style holds the
    // buttons (wxOK, wxYES_NO, wxCANCEL) and the icon (wxICON_...); the
    // answer is wxOK, wxYES, wxNO or wxCANCEL.
    virtual int MessageBox(const wxString& text, const wxString& caption, long style, wxWindow* parent) = 0;
    // An open-file chooser.
    virtual OpenFileChoice ChooseOpenFile(const FileChooser& chooser, wxWindow* parent) = 0;
    // A save-file chooser: the chosen path, empty when it was cancelled.
    // confirmReplace: the dialog itself asks before an existing file is
    // taken; otherwise it asks nothing.
    virtual wxString ChooseSavePath(const FileChooser& chooser, bool confirmReplace, wxWindow* parent) = 0;
    // A folder chooser titled title, starting at folder: the chosen folder,
    // empty when it was cancelled.
    virtual wxString ChooseFolder(const wxString& title, const wxString& folder, wxWindow* parent) = 0;
    // The PIN (or account password) prompt: prompt replaces the prompt's own
    // line when not empty. The text as typed, or "-1" when cancelled (a
    // typed "-1" counts as cancelled too).
    virtual SecretText AskPin(const wxString& prompt, wxWindow* parent) = 0;
    // The certificate chooser (mode 0): "0" when a certificate was chosen
    // and stored in the settings, "-1" otherwise. Prompts that never sign
    // answer it as cancelled.
    virtual wxString ChooseCertificate(wxWindow* /*parent*/) { return "-1"; }
};

// The prompts in use: the toolkit's own unless others were installed.
Prompts& prompts();
// Installs prompts (not owned); nullptr puts the toolkit's back.
void usePrompts(Prompts* replacement);

// The toolkit's PIN window lives with the windows, above the core: they
// install it (installPinWindow). Without one the question counts as cancelled.
using PinWindow = SecretText (*)(wxWindow* parent, const wxString& prompt);
void usePinWindow(PinWindow window);
// The same for the certificate chooser (installCertificateWindow); without
// one the question counts as cancelled.
using CertificateWindow = wxString (*)(wxWindow* parent);
void useCertificateWindow(CertificateWindow window);

}  // namespace desktop
