// The self-update progress dialog: starts its worker in the constructor and
// acts on the worker's UpdateProgress codes (update_thread.h). Shown modally
// by its caller; ends with 1 once the downloaded updater has been started
// (the caller then closes the program), else with 0. It refuses to close
// while its worker runs and waits for the worker before it goes.
#pragma once

#include "update_dialog_base.h"

class UpdateThread;

class frmUpdate : public frmUpdateI {
public:
    explicit frmUpdate(wxWindow* parent);
    ~frmUpdate() override;

    int ShowModal() override;

    void OnUpdateProgress(wxCommandEvent& event);

private:
    void onClose(wxCloseEvent& event);
    void finish(int result);

    UpdateThread* worker_ = nullptr;
    // The final code has been handled: closing is allowed from then on.
    bool finished_ = false;
    int result_ = 0;

    wxDECLARE_EVENT_TABLE();
};
