// The PIN and PUK dialog's generated base: the card list, the warning, the
// three masked fields and the two buttons, each event connected to a
// virtual handler whose default lets the event go on. The hand-written
// frmGestionePinPuk overrides them.
#pragma once

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

class frmGestionePinPukI : public wxDialog {
public:
    frmGestionePinPukI(wxWindow* parent, wxWindowID id = wxID_ANY, const wxString& title = wxEmptyString,
                       const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(437, 410),
                       long style = wxDEFAULT_DIALOG_STYLE);
    ~frmGestionePinPukI() override;

    enum { ID_CANCEL = 1014, ID_CONFIRM = 1015 };

protected:
    virtual void OnDeviceSelected(wxCommandEvent& event) { event.Skip(); }
    virtual void OnRefreshClick(wxCommandEvent& event) { event.Skip(); }
    virtual void OnCancelClick(wxCommandEvent& event) { event.Skip(); }
    virtual void OnConfirmClick(wxCommandEvent& event) { event.Skip(); }

    wxStaticText* m_heading;
    wxListBox* m_cardList;
    wxButton* m_refresh;
    wxStaticText* m_warning;
    wxStaticText* m_codeLabel;
    wxTextCtrl* m_code;
    wxStaticText* m_newCodeLabel;
    wxTextCtrl* m_newCode;
    wxStaticText* m_confirmCodeLabel;
    wxTextCtrl* m_confirmCode;
    wxButton* m_cancel;
    wxButton* m_confirm;
};
