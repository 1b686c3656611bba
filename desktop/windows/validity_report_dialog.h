// The dialog that shows the report of a check at a chosen date.
#pragma once

#include "validity_report_dialog_base.h"

class frmShowValidita : public frmShowValiditaI {
public:
    frmShowValidita(wxWindow* parent, const wxString& html);

    // The HTML text as it was handed over.
    const wxString& GetReport() const { return report_; }

private:
    wxString report_;
};
