// The self-update progress dialog's generated base: one bold centred status
// text in a stretched sizer. It connects no events.
#pragma once

#include <wx/dialog.h>
#include <wx/stattext.h>

class frmUpdateI : public wxDialog {
public:
    frmUpdateI(wxWindow* parent, wxWindowID id = wxID_ANY, const wxString& title = "Aggiornamento in corso...",
               const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(263, 145),
               long style = wxCAPTION | wxSTAY_ON_TOP);

protected:
    wxStaticText* m_status;
};
