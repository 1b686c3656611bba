#include "cert_details.h"

#include "builtin_images.h"
#include "ostrova.h"
#include "window_sizing.h"

frmCertsDetails::frmCertsDetails(wxWindow* parent, const void* record, CertDetailsSource source)
    : frmCertsDetailsI(parent) {
    const TOLM_CERT& cert = source == SourceSigner ? static_cast<const TOLM_SIGNER*>(record)->SignerCert
                                                   : *static_cast<const TOLM_CERT*>(record);
    wxIcon icon;
    icon.CopyFromBitmap(GetBitmapResource("vellumark"));
    SetIcon(icon);
    m_fieldList->InsertColumn(0, "Campo", wxLIST_FORMAT_LEFT);
    m_fieldList->InsertColumn(1, "Valore", wxLIST_FORMAT_LEFT);
    m_fieldName->SetLabel(wxEmptyString);

    long row = 0;
    for (const desktop::DetailRow& detail : desktop::CertDetailRows(cert, source)) {
        const long at = m_fieldList->InsertItem(row++, detail.field);
        m_fieldList->SetItem(at, 1, detail.value);
    }
    m_fieldList->SetColumnWidth(0, wxLIST_AUTOSIZE);
    m_fieldList->SetColumnWidth(1, wxLIST_AUTOSIZE);
    // The columns as wide as their texts: the window grows to show them.
    m_fieldList->InvalidateBestSize();
    desktop::GrowToContent(this);
    Centre(wxBOTH);

    // The toolkit's own close handling would click "OK" again, whose
    // handler asks for the close it is already in: the loop would never end.
    Bind(wxEVT_CLOSE_WINDOW, &frmCertsDetails::endOnClose, this);

    m_summary->SetPage(desktop::CertSummaryPage(cert, source, desktop::app().GetInstallDir()));
}

void frmCertsDetails::OnFieldSelected(wxListEvent&) {
    const long row = m_fieldList->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    if (row < 0) return;
    m_fieldName->SetLabel(m_fieldList->GetItemText(row, 0));
    m_fieldValue->SetValue(m_fieldList->GetItemText(row, 1));
}

void frmCertsDetails::OnOkClick(wxCommandEvent&) { Close(false); }

void frmCertsDetails::endOnClose(wxCloseEvent&) {
    if (IsModal())
        EndModal(wxID_OK);
    else
        Hide();
}
