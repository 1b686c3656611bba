/*
 * Lays out the progress dialog's one status text: bold 10-point and centred, in an inner vertical
 * sizer that stretches inside the outer one.
 */
#include "update_dialog_base.h"

#include <wx/sizer.h>

#include "window_sizing.h"

frmUpdateI::frmUpdateI(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
                       long style)
    : wxDialog(parent, id, title, pos, size, style) {
    auto* outer = new wxBoxSizer(wxVERTICAL);
    auto* inner = new wxBoxSizer(wxVERTICAL);
    m_status = new wxStaticText(this, wxID_ANY, "Inizio Aggiornamento....", wxDefaultPosition, wxDefaultSize,
                                wxALIGN_CENTRE_HORIZONTAL);
    m_status->SetFont(wxFont(10, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD));
    inner->Add(m_status, 1, wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL | wxALL, 5);
    outer->Add(inner, 1, wxEXPAND, 0);
    SetSizer(outer);
    // Needs the sizer set first, since the growth reads the sizer's least size.
    desktop::GrowToContent(this);
}
