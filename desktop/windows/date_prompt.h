// The prompt for the local date and time at which "Valida al" checks an
// envelope. The caller shows it modally, asks IsConfirmed and only then
// reads GetDateTime, which the dated check turns into seconds with
// GetValue()/1000 (GetTicks() is -1 before 1970).
#pragma once

#include <wx/datetime.h>

#include <functional>

#include "date_prompt_base.h"

class frmCheckValidita : public frmCheckValiditaI {
public:
    explicit frmCheckValidita(wxWindow* parent);

    // True only after "OK".
    bool IsConfirmed() const { return confirmed_; }
    // The chosen day at the chosen hour, minute and second, local time;
    // invalid before "OK".
    wxDateTime GetDateTime() const;

    // The clock that fills the spins when the prompt opens; tests set it,
    // nullptr puts the system clock back.
    static void useClock(std::function<wxDateTime()> clock);

protected:
    void OnInitDialog(wxInitDialogEvent& event) override;
    void OnOkClick(wxCommandEvent& event) override;
    void OnCancelClick(wxCommandEvent& event) override;

private:
    bool confirmed_ = false;
    wxDateTime date_;
    int hour_ = 0, minute_ = 0, second_ = 0;
};
