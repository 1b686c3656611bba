/*
 * Carries out the wizard's two steps. Step 1 takes its path only from the open-file prompt, stores
 * the prompt's folder as the last directory, and enables "Visualizza" for a non-blank path. It
 * ends with 1 only when the path is not blank. Step 2 offers "Aggiungi Firma" only for a name
 * ending in ".p7m", in any case, and ends with 1 only for a selection within the operations.
 * RunWizardOperation then hands the path and the operation from both steps to the overload that
 * carries them out.
 */
#include "operation_wizard.h"

#include <wx/icon.h>
#include <wx/msgdlg.h>

#include "builtin_images.h"
#include "main_frame.h"
#include "open_with_shell.h"
#include "ostrova.h"
#include "prompts.h"
#include "window_retirement.h"

namespace {

void setProductIcon(wxTopLevelWindow* window) {
    wxIcon icon;
    icon.CopyFromBitmap(GetBitmapResource("vellumark"));
    window->SetIcon(icon);
}

// Blanks at the end only make a path look chosen.
bool blank(wxString path) { return path.Trim(true).empty(); }

}  // namespace

frmWizzard1::frmWizzard1(wxWindow* parent) : frmWizzardI1(parent) {
    setProductIcon(this);
    // The path is chosen only through "...".
    m_path->Disable();
    m_view->Disable();
}

void frmWizzard1::OnBrowseClick(wxCommandEvent&) {
    desktop::HandlerScope scope(this);
    Ostrova& app = desktop::app();
    const desktop::OpenFileChoice choice =
        desktop::prompts().ChooseOpenFile({"Seleziona un file..", app.GetLastDir(), "Tutti i file (*.*)|*", ""}, this);
    // After a cancel the folder is the one the chooser started in.
    app.SetLastDir(choice.folder);
    FilePath = choice.path;
    m_path->SetValue(FilePath);
    // blank trims a copy, so FilePath keeps its trailing blanks, while a path made only of blanks
    // leaves "Visualizza" off.
    m_view->Enable(!blank(FilePath));
}

void frmWizzard1::OnViewClick(wxCommandEvent&) {
    desktop::HandlerScope scope(this);
    OpenWithShell(FilePath, true);
}

void frmWizzard1::OnCancelClick(wxCommandEvent&) { EndModal(0); }

void frmWizzard1::OnNextClick(wxCommandEvent&) {
    desktop::HandlerScope scope(this);
    if (blank(FilePath)) {
        desktop::prompts().MessageBox("E' Necessario selezionare un file per proseguire.", "Errore",
                                      wxOK | wxICON_ERROR, nullptr);
        return;
    }
    EndModal(1);
}

frmWizzard2::frmWizzard2(wxWindow* parent, const wxString& filePath) : frmWizzardI2(parent) {
    setProductIcon(this);
    // "doc.P7m" keeps the option, while "doc.pdf" greys it out.
    if (!filePath.Upper().EndsWith(".P7M")) m_operation->Enable(OpAddSignature, false);
}

void frmWizzard2::OnCancelClick(wxCommandEvent&) { EndModal(0); }

void frmWizzard2::OnNextClick(wxCommandEvent&) {
    desktop::HandlerScope scope(this);
    const int chosen = m_operation->GetSelection();
    // A selection outside OpSignFile..OpSignAndMark, such as -1 for none, is refused and the
    // dialog stays open.
    if (chosen < OpSignFile || chosen > OpSignAndMark) {
        desktop::prompts().MessageBox("E' Necessario scegliere un operazione per proseguire.", "Errore",
                                      wxOK | wxICON_ERROR, nullptr);
        return;
    }
    EndModal(1);
}

void RunWizardOperation(frmMain* frame, frmWizzard1* step1, frmWizzard2* step2) {
    // Any null argument makes this call do nothing.
    if (frame == nullptr || step1 == nullptr || step2 == nullptr) return;
    RunWizardOperation(frame, step1->GetFilePath(), step2->GetOperation());
}
