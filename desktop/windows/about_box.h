// The about box: the installed licence ("<root>/lib/license.txt"; an empty
// area without it), the program version of the update settings and the
// root database's version as the library gives it (empty without one).
#pragma once

#include "about_box_base.h"

class frmAbout : public frmAboutI {
public:
    explicit frmAbout(wxWindow* parent);

protected:
    void OnOkClick(wxCommandEvent& event) override;
};
