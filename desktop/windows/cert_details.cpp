#include "cert_details.h"

#include "accessible_rows.h"
#include "builtin_images.h"
#include "drawn_parts.h"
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
    nameFieldRows();
}

wxWindow* frmCertsDetails::fieldRows() const {
    // The list draws its rows in a window of its own, the one that takes the focus.
    for (wxWindow* child : m_fieldList->GetChildren())
        if (static_cast<void*>(child) == static_cast<void*>(m_fieldList->m_mainWin)) return child;
    return nullptr;
}

// A screen reader reads the list by its page's name and each row as
// "field, value", the field alone when it has no value.
void frmCertsDetails::nameFieldRows() {
    desktop::NameWindow(m_fieldList, "Dettagli");
    wxWindow* rows = fieldRows();
    if (rows == nullptr) return;
    desktop::NameWindow(rows, "Dettagli");
    wxListCtrl* list = m_fieldList;
    desktop::ExposeDrawnParts(rows, desktop::DrawnPart::Role::List, [list] {
        std::vector<desktop::DrawnPart> parts;
        const long top = list->GetTopItem(), shown = list->GetCountPerPage();
        for (long row = 0; row < list->GetItemCount(); ++row) {
            desktop::DrawnPart part;
            part.role = desktop::DrawnPart::Role::ListItem;
            const wxString field = list->GetItemText(row, 0), value = list->GetItemText(row, 1);
            part.name = value.empty() ? field : field + ", " + value;
            part.showing = list->IsShownOnScreen() && row >= top && row <= top + shown;
            part.selected = list->GetItemState(row, wxLIST_STATE_SELECTED) != 0;
            parts.push_back(part);
        }
        return parts;
    });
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
