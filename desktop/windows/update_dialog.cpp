// The progress dialog's handling of the worker's codes. The updater is
// started by its absolute path, no shell and no opener, and only then does
// the dialog end with 1; it is not hidden first (hiding a modal dialog ends
// its loop on GTK, and the later EndModal would assert).
#include "update_dialog.h"

#include "builtin_images.h"
#include "ostrova.h"
#include "platform/shell_open.h"
#include "prompts.h"
#include "text_conversion.h"
#include "update_thread.h"

wxBEGIN_EVENT_TABLE(frmUpdate, frmUpdateI) EVT_MENU(0, frmUpdate::OnUpdateProgress) wxEND_EVENT_TABLE()

    frmUpdate::frmUpdate(wxWindow* parent)
    : frmUpdateI(parent) {
    const wxBitmap image = GetBitmapResource("vellumark");
    if (image.IsOk()) {
        wxIcon icon;
        icon.CopyFromBitmap(wxBitmap(image.ConvertToImage().Scale(16, 16, wxIMAGE_QUALITY_HIGH)));
        SetIcon(icon);
    }
    Bind(wxEVT_CLOSE_WINDOW, &frmUpdate::onClose, this);

    UpdateSource source;
    desktop::app().CopyUpdateSource(&source);
    worker_ = new UpdateThread(this, source);
    if (worker_->Run() != wxTHREAD_NO_ERROR) {
        delete worker_;
        worker_ = nullptr;
        PostUpdateProgress(this, UpdateFailed);
    }
}

frmUpdate::~frmUpdate() {
    if (worker_ != nullptr) {
        worker_->Wait();
        delete worker_;
    }
}

void frmUpdate::onClose(wxCloseEvent& event) {
    if (!finished_ && event.CanVeto()) {
        event.Veto();
        return;
    }
    event.Skip();
}

void frmUpdate::finish(int result) {
    finished_ = true;
    result_ = result;
    if (IsModal()) EndModal(result);
}

int frmUpdate::ShowModal() {
    // The worker may have ended before the caller showed the dialog.
    if (finished_) return result_;
    return frmUpdateI::ShowModal();
}

void frmUpdate::OnUpdateProgress(wxCommandEvent& event) {
    if (finished_) return;
    switch (event.GetInt()) {
        case DownloadStarted:
            m_status->SetLabel("Inizio Scaricamento...");
            break;
        case DownloadFinished:
            m_status->SetLabel("Finito Scaricamento...");
            break;
        case RootDbDownloadStarted:
            m_status->SetLabel("Inizio Scaricamento Root...");
            break;
        case RunDownloaded:
            if (!event.GetString().empty() && platform::startProgram(LocalBytes(event.GetString()))) {
                finish(1);
                break;
            }
            desktop::prompts().MessageBox("Errore nella procedura di aggiornamento.", "Errore", wxOK | wxICON_ERROR,
                                          this);
            finish(0);
            break;
        case UpdateCompleted:
            desktop::prompts().MessageBox("Aggiornamento completato con successo.", "Aggiornamenti",
                                          wxOK | wxICON_INFORMATION, this);
            finish(0);
            break;
        case UpdateFailed:
            desktop::prompts().MessageBox("Errore nella procedura di aggiornamento.", "Errore", wxOK | wxICON_ERROR,
                                          this);
            finish(0);
            break;
        default:
            break;
    }
}
