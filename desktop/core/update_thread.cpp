// The worker: download, then tell the dialog what to do. It touches only its
// own copies and the library (each call counted as active).
#include "update_thread.h"

#include "engine_bridge.h"
#include "ostrova.h"
#include "text_conversion.h"
#include "update_files.h"

void PostUpdateProgress(wxEvtHandler* target, int code, const wxString& text) {
    auto* event = new wxCommandEvent(wxEVT_MENU, 0);
    event->SetInt(code);
    // A deep copy: the event crosses to the GUI thread.
    event->SetString(wxString(text.wc_str()));
    wxQueueEvent(target, event);
}

UpdateThread::UpdateThread(wxEvtHandler* target, const UpdateSource& source)
    : wxThread(wxTHREAD_JOINABLE), target_(target), source_(source) {}

wxThread::ExitCode UpdateThread::Entry() {
    PostUpdateProgress(target_, DownloadStarted);
    std::string rootDb;
    const wxString path = Ostrova::DownloadUpdate(source_, &rootDb).Trim(true);
    if (path.empty()) {
        PostUpdateProgress(target_, UpdateFailed);
    } else if (!path.EndsWith("root.db.p7m")) {
        PostUpdateProgress(target_, RunDownloaded, path);
    } else {
        PostUpdateProgress(target_, RootDbDownloadStarted);
        std::string installed;
        {
            desktop::LibraryCall call;
            const char* file = Tolm_GetROOTDBFile();
            if (file != nullptr) installed = file;
        }
        PostUpdateProgress(target_, desktop::InstallRootDatabase(installed, rootDb) ? UpdateCompleted : UpdateFailed);
    }
    return 0;
}
