// The toolkit's side of the prompt interface. Every answer is read from the
// dialog's modal result: after a cancel GTK's chooser can still report the
// file that was selected. No busy notice stays over a prompt.
#include "prompts.h"

#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>

#include "busy_scope.h"

namespace desktop {
namespace {

// The one instance lives in toolkitPrompts(), so usePinWindow and useCertificateWindow can set its
// two windows even while other prompts are installed; they take effect once usePrompts(nullptr)
// brings this one back.
class ToolkitPrompts : public Prompts {
public:
    int MessageBox(const wxString& text, const wxString& caption, long style, wxWindow* parent) override {
        const PromptScope noNotice;
        return wxMessageBox(text, caption, style, parent);
    }

    OpenFileChoice ChooseOpenFile(const FileChooser& chooser, wxWindow* parent) override {
        const PromptScope noNotice;
        // The name is left empty here and filled by SetPath below, which presets both the folder
        // and the file name when the chooser carries a path.
        wxFileDialog dialog(parent, chooser.message, chooser.folder, "", chooser.wildcard, wxFD_OPEN);
        if (!chooser.path.empty()) dialog.SetPath(chooser.path);
        // A cancel answers the folder the chooser started in, so a caller that keeps the returned
        // folder as the last-used one keeps it unchanged.
        if (dialog.ShowModal() != wxID_OK) return {"", chooser.folder};
        return {dialog.GetPath(), dialog.GetDirectory()};
    }

    wxString ChooseSavePath(const FileChooser& chooser, bool confirmReplace, wxWindow* parent) override {
        const PromptScope noNotice;
        // With confirmReplace the toolkit's own overwrite question appears; without it an existing
        // file is returned at once, and the caller has to ask about it if it wants to.
        const long style = confirmReplace ? wxFD_SAVE | wxFD_OVERWRITE_PROMPT : wxFD_SAVE;
        wxFileDialog dialog(parent, chooser.message, chooser.folder, "", chooser.wildcard, style);
        if (!chooser.path.empty()) dialog.SetPath(chooser.path);
        if (dialog.ShowModal() != wxID_OK) return "";
        return dialog.GetPath();
    }

    wxString ChooseFolder(const wxString& title, const wxString& folder, wxWindow* parent) override {
        const PromptScope noNotice;
        wxDirDialog dialog(parent, title, folder, wxDD_DEFAULT_STYLE);
        if (dialog.ShowModal() != wxID_OK) return "";
        return dialog.GetPath();
    }

    SecretText AskPin(const wxString& prompt, wxWindow* parent) override {
        const PromptScope noNotice;
        // Without an installed window the answer is "-1", the same text a cancel gives, so callers
        // need only test cancelled().
        return pinWindow != nullptr ? pinWindow(parent, prompt) : SecretText("-1");
    }

    wxString ChooseCertificate(wxWindow* parent) override {
        const PromptScope noNotice;
        return certificateWindow != nullptr ? certificateWindow(parent) : wxString("-1");
    }

    PinWindow pinWindow = nullptr;
    CertificateWindow certificateWindow = nullptr;
};

// Not owned; null means the toolkit's prompts answer.
Prompts* installed = nullptr;

// Built on first use, so the window setters below can reach it before any prompt is shown.
ToolkitPrompts& toolkitPrompts() {
    static ToolkitPrompts toolkit;
    return toolkit;
}

}  // namespace

Prompts& prompts() { return installed != nullptr ? *installed : toolkitPrompts(); }

void usePrompts(Prompts* replacement) { installed = replacement; }

void usePinWindow(PinWindow window) { toolkitPrompts().pinWindow = window; }

void useCertificateWindow(CertificateWindow window) { toolkitPrompts().certificateWindow = window; }

}  // namespace desktop
