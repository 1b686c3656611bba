// The verification date prompt's generated base: the date picker (1019),
// the hour, minute and second spins (1020 to 1022) and "OK" (1023) and
// "Annulla" (1024), with one virtual handler per event, in slot order,
// whose default lets the event go on. The hand-written frmCheckValidita
// overrides them.
#pragma once

#include <wx/button.h>
#include <wx/datectrl.h>
#include <wx/dialog.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

class frmCheckValiditaI : public wxDialog {
public:
    enum { ID_DATE = 1019, ID_HOUR, ID_MINUTE, ID_SECOND, ID_OK, ID_CANCEL };

    frmCheckValiditaI(wxWindow* parent, wxWindowID id = wxID_ANY, const wxString& title = "Verifica validita' al",
                      const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(365, 120),
                      long style = wxDEFAULT_DIALOG_STYLE);
    ~frmCheckValiditaI() override;

protected:
    virtual void OnInitDialog(wxInitDialogEvent& event) { event.Skip(); }
    virtual void OnOkClick(wxCommandEvent& event) { event.Skip(); }
    virtual void OnCancelClick(wxCommandEvent& event) { event.Skip(); }

    wxDatePickerCtrl* m_date;
    wxSpinCtrl* m_hour;
    wxSpinCtrl* m_minute;
    wxSpinCtrl* m_second;
    wxButton* m_ok;
    wxButton* m_cancel;
};
