#include "validity_report_dialog.h"

#include "accessible_rows.h"
#include "builtin_images.h"

frmShowValidita::frmShowValidita(wxWindow* parent, const wxString& html)
    : frmShowValiditaI(parent, wxID_ANY, "Risultati controllo di validita'", wxDefaultPosition, wxSize(481, 510),
                       wxDEFAULT_DIALOG_STYLE),
      report_(html) {
    wxIcon icon;
    icon.CopyFromBitmap(GetBitmapResource("vellumark"));
    SetIcon(icon);
    m_htmlWindow->SetPage(html);
    // The page is drawn by the toolkit itself: a screen reader gets its
    // text only as the window's name.
    desktop::NameWindow(m_htmlWindow, m_htmlWindow->ToText());
}
