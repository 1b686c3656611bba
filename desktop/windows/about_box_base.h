// The about box's generated base: the heading, the licence text, the two
// versions and "OK", whose click is the one connected event.
#pragma once

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/stattext.h>

class frmAboutI : public wxDialog {
public:
    frmAboutI(wxWindow* parent, wxWindowID id = wxID_ANY, const wxString& title = "Vellumark Info",
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(463, 307),
              long style = wxDEFAULT_DIALOG_STYLE);
    ~frmAboutI() override;

protected:
    virtual void OnOkClick(wxCommandEvent& event) { event.Skip(); }

    wxStaticText* m_heading;
    wxRichTextCtrl* m_licence;
    wxStaticText* m_coreCaption;
    wxStaticText* m_coreVersion;
    wxStaticText* m_dbCaption;
    wxStaticText* m_dbVersion;
    wxButton* m_ok;
};
