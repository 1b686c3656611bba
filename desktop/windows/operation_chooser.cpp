/*
 * Runs on Files whatever the chooser's buttons ask for. Each handler ends the modal loop with its
 * code before the operation runs. A success message follows only when the operation returns a
 * non-empty list of paths. Signing shows each file to the user before it starts, and marking alone
 * does not. Verifying opens each file in the main window or, with no main window, hands its path
 * over.
 */
#include "operation_chooser.h"

#include <wx/icon.h>
#include <wx/msgdlg.h>

#include "builtin_images.h"
#include "handover_queue.h"
#include "main_frame.h"
#include "output_paths.h"
#include "prompts.h"
#include "show_file.h"
#include "sign_and_mark.h"
#include "signing_operations.h"
#include "time_marking.h"
#include "window_retirement.h"

// Frame may be null, which is the case in a later instance. The verify handler then hands the
// paths over instead of opening them.
frmContext::frmContext(frmMain* parent, const wxArrayString& files) : frmContextI(parent), Files(files), Frame(parent) {
    wxIcon icon;
    icon.CopyFromBitmap(GetBitmapResource("vellumark"));
    SetIcon(icon);
}

void frmContext::showFiles() {
    for (const wxString& path : Files) ShowFileToUser(Frame, path);
}

void frmContext::success(const wxString& text) {
    desktop::prompts().MessageBox(text, "Firma", wxOK | wxICON_INFORMATION, nullptr);
}

// GTK ends the modal loop when the dialog hides, so each handler ends it
// with its code where it hides the dialog; the operation still runs before
// the loop returns.
void frmContext::OnSignClick(wxCommandEvent&) {
    desktop::HandlerScope scope(this);
    showFiles();
    EndModal(1);
    if (!SignFiles(this, Files, wxArrayString(), true).empty()) success("Firma eseguita con successo");
}

void frmContext::OnMarkClick(wxCommandEvent&) {
    desktop::HandlerScope scope(this);
    EndModal(1);
    if (!TimeMarkFiles(this, Files, wxArrayString(), true).empty()) success("Marcatura eseguita con successo");
}

void frmContext::OnSignAndMarkClick(wxCommandEvent&) {
    desktop::HandlerScope scope(this);
    SigningTemporaries temporaries(Files.size());
    wxArrayString outputs;
    for (const wxString& path : Files) {
        // Each final output is the source path plus ".m7m": "a.pdf" gives "a.pdf.m7m".
        outputs.push_back(path + ".m7m");
        ShowFileToUser(Frame, path);
    }
    EndModal(1);
    // Signing writes to the temporaries' names, not to the final outputs.
    const wxArrayString signedEnvelopes = SignFiles(this, Files, temporaries.Names(), true);
    // With nothing signed there is nothing to mark and no message.
    if (signedEnvelopes.empty()) return;
    const wxArrayString written =
        TimeMarkFiles(this, signedEnvelopes, temporaries.OutputsOf(signedEnvelopes, outputs), true);
    // Removed only after marking, because marking takes the signed envelopes as its input.
    temporaries.Remove();
    if (!written.empty()) success("Firma e Marca eseguita con successo");
}

void frmContext::OnVerifyClick(wxCommandEvent&) {
    desktop::HandlerScope scope(this);
    EndModal(0);
    for (const wxString& path : Files) {
        if (Frame == nullptr) {
            // Resolved already when the list was made.
            HandPathOver(path);
            continue;
        }
        const wxString resolved = ResolveExistingArgument(path);
        // The resolved name decides how the file opens: a signed document with an empty second
        // argument, anything else as a plain document.
        if (desktop::IsSignedDocumentName(resolved))
            Frame->OpenSignedDocument(resolved, wxString());
        else
            Frame->OpenPlainDocument(resolved);
    }
}
