// The PIN prompt's generated base: the padlock, the prompt line, the masked
// field (id 1013) and the two buttons, with one virtual handler per event
// whose default lets the event go on. The hand-written frmLogin overrides
// them.
#pragma once

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

class frmLoginI : public wxDialog {
public:
    enum { ID_PIN = 1013 };

    frmLoginI(wxWindow* parent, wxWindowID id = wxID_ANY, const wxString& title = "Richiesta Pin",
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(317, 188),
              long style = wxDEFAULT_DIALOG_STYLE | wxSTAY_ON_TOP);
    ~frmLoginI() override;

protected:
    virtual void OnPinEnter(wxCommandEvent& event) { event.Skip(); }
    virtual void OnOkClick(wxCommandEvent& event) { event.Skip(); }
    virtual void OnCancelClick(wxCommandEvent& event) { event.Skip(); }

    wxStaticBitmap* m_padlock;
    wxStaticText* m_prompt;
    wxTextCtrl* m_pin;
    wxButton* m_ok;
    wxButton* m_cancel;
};
