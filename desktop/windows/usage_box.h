// The command line's usage box: its rows of text exactly as the program has
// always shown them, with no buttons (the close box ends it).
#pragma once

#include <wx/dialog.h>

class frmUsage : public wxDialog {
public:
    frmUsage(wxWindow* parent = nullptr, wxWindowID id = wxID_ANY, const wxString& title = wxEmptyString,
             const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(404, 318),
             long style = wxDEFAULT_DIALOG_STYLE);
};

// The usage box, shown modally with no parent.
void ShowUsageBox();
