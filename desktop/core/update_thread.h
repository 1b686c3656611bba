// The self-update worker and the codes it posts to the progress dialog:
// menu-command events with id 0, the code as the event's integer and, for
// RunDownloaded, the updater's path as its text. Every run ends with exactly
// one of RunDownloaded (always with a path), UpdateCompleted (only after an
// installed root database) or UpdateFailed.
#pragma once

#include <wx/event.h>
#include <wx/thread.h>

#include "update_check.h"

enum UpdateProgress {
    DownloadStarted = 1,
    DownloadFinished = 2,
    RunDownloaded = 3,
    UpdateCompleted = 4,
    RootDbDownloadStarted = 5,
    UpdateFailed = 6,
};

// Posts code (and text) to target's queue, from any thread.
void PostUpdateProgress(wxEvtHandler* target, int code, const wxString& text = wxString());

// Joinable: its dialog waits for it before it goes.
class UpdateThread : public wxThread {
public:
    UpdateThread(wxEvtHandler* target, const UpdateSource& source);

protected:
    ExitCode Entry() override;
    void OnExit() override {}

private:
    wxEvtHandler* target_;
    const UpdateSource source_;
};
