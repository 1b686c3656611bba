// The generated base of the report of a check at a chosen date: one HTML
// window filling the dialog. It connects no events.
#pragma once

#include <wx/dialog.h>
#include <wx/html/htmlwin.h>

class frmShowValiditaI : public wxDialog {
public:
    frmShowValiditaI(wxWindow* parent, wxWindowID id = wxID_ANY, const wxString& title = wxEmptyString,
                     const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(481, 510),
                     long style = wxDEFAULT_DIALOG_STYLE);

    wxHtmlWindow* GetHtmlWindow() const { return m_htmlWindow; }

protected:
    wxHtmlWindow* m_htmlWindow;
};
