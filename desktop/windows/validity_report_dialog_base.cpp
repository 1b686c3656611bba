/*
 * Builds the report dialog's one HTML window, stretched with a 5-pixel border to fill a vertical
 * sizer, then grows the dialog to what it needs.
 */
#include "validity_report_dialog_base.h"

#include <wx/sizer.h>

#include "window_sizing.h"

frmShowValiditaI::frmShowValiditaI(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                                   const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style) {
    auto* column = new wxBoxSizer(wxVERTICAL);
    m_htmlWindow = new wxHtmlWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxHW_SCROLLBAR_AUTO | wxVSCROLL);
    column->Add(m_htmlWindow, 1, wxALL | wxEXPAND, 5);
    SetSizer(column);
    desktop::GrowToContent(this);
}
