// The certificate details dialog's controls and event connections.
#include "cert_details_base.h"

#include <wx/sizer.h>

#include "window_sizing.h"

frmCertsDetailsI::frmCertsDetailsI(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                                   const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style) {
    wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);
    // wxNB_FIXEDWIDTH asks for tabs of equal width.
    m_notebook = new wxNotebook(this, ID_NOTEBOOK, wxDefaultPosition, wxDefaultSize, wxNB_TOP | wxNB_FIXEDWIDTH);

    m_generalPage = new wxPanel(m_notebook, ID_GENERAL_PAGE, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    wxBoxSizer* general = new wxBoxSizer(wxVERTICAL);
    // Never shows a scroll bar, so any of the summary that does not fit the page stays hidden.
    m_summary = new wxHtmlWindow(m_generalPage, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxHW_SCROLLBAR_NEVER);
    general->Add(m_summary, 1, wxEXPAND | wxALL, 5);
    m_generalPage->SetSizer(general);
    // The true selects "Generale" as the page shown when the dialog opens.
    m_notebook->AddPage(m_generalPage, "Generale", true);

    m_detailsPage = new wxPanel(m_notebook, ID_DETAILS_PAGE, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    wxBoxSizer* details = new wxBoxSizer(wxVERTICAL);
    // Report mode with single selection, so at most one row is selected, the one whose field and
    // value the two controls below show.
    m_fieldList =
        new wxListCtrl(m_detailsPage, ID_FIELD_LIST, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_SINGLE_SEL);
    details->Add(m_fieldList, 1, wxEXPAND | wxALL, 5);
    m_fieldName = new wxStaticText(m_detailsPage, wxID_ANY, "Campo");
    // Both fonts name Tahoma; the toolkit picks a close font where it is missing.
    m_fieldName->SetFont(wxFont(8, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false, "Tahoma"));
    details->Add(m_fieldName, 0, wxALL, 5);
    m_fieldValue =
        new wxTextCtrl(m_detailsPage, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_MULTILINE);
    m_fieldValue->SetFont(wxFont(10, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false, "Tahoma"));
    details->Add(m_fieldValue, 1, wxEXPAND | wxALL, 5);
    m_detailsPage->SetSizer(details);
    m_notebook->AddPage(m_detailsPage, "Dettagli", false);

    column->Add(m_notebook, 1, wxEXPAND | wxALL, 5);
    // With the standard wxID_OK, the dialog treats this as its affirmative button.
    m_ok = new wxButton(this, wxID_OK, "OK");
    column->Add(m_ok, 0, wxALL, 5);
    SetSizer(column);
    desktop::GrowToContent(this);
    // Centred on the parent after GrowToContent, so the final size is the one centred.
    Centre(wxBOTH);

    // On the list itself: its page has the same id.
    m_fieldList->Bind(wxEVT_LIST_ITEM_SELECTED, &frmCertsDetailsI::OnFieldSelected, this);
    m_ok->Bind(wxEVT_BUTTON, &frmCertsDetailsI::OnOkClick, this);
}

// Unbinds the same two pairs that the constructor bound, with the same arguments.
frmCertsDetailsI::~frmCertsDetailsI() {
    m_fieldList->Unbind(wxEVT_LIST_ITEM_SELECTED, &frmCertsDetailsI::OnFieldSelected, this);
    m_ok->Unbind(wxEVT_BUTTON, &frmCertsDetailsI::OnOkClick, this);
}
