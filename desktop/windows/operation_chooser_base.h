// The operation chooser's generated base: the four buttons in the static
// box "Scegli", with one virtual handler per button, in slot order, whose
// default lets the event go on. The hand-written frmContext overrides them.
#pragma once

#include <wx/button.h>
#include <wx/dialog.h>

class frmContextI : public wxDialog {
public:
    frmContextI(wxWindow* parent, wxWindowID id = wxID_ANY, const wxString& title = "Scegli Operazione",
                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(196, 190),
                long style = wxDEFAULT_DIALOG_STYLE | wxSTAY_ON_TOP);
    ~frmContextI() override;

protected:
    virtual void OnSignClick(wxCommandEvent& event) { event.Skip(); }
    virtual void OnMarkClick(wxCommandEvent& event) { event.Skip(); }
    virtual void OnSignAndMarkClick(wxCommandEvent& event) { event.Skip(); }
    virtual void OnVerifyClick(wxCommandEvent& event) { event.Skip(); }

    wxButton* m_sign;
    wxButton* m_mark;
    wxButton* m_signAndMark;
    wxButton* m_verify;
};
