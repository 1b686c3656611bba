#include "validity_report_dialog.h"

#include "builtin_images.h"

frmShowValidita::frmShowValidita(wxWindow* parent, const wxString& html)
    : frmShowValiditaI(parent, wxID_ANY, "Risultati controllo di validita'", wxDefaultPosition, wxSize(481, 510),
                       wxDEFAULT_DIALOG_STYLE),
      report_(html) {
    wxIcon icon;
    icon.CopyFromBitmap(GetBitmapResource("vellumark"));
    SetIcon(icon);
    m_htmlWindow->SetPage(html);
}
