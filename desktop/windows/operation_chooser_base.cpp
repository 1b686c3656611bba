/*
 * Lays out the chooser's four buttons down a static box, each asked 90 wide, and binds each button
 * to its own virtual handler. The destructor unbinds the same four pairs.
 */
#include "operation_chooser_base.h"

#include <wx/sizer.h>
#include <wx/statbox.h>

#include "window_sizing.h"

frmContextI::frmContextI(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
                         long style)
    : wxDialog(parent, id, title, pos, size, style) {
    auto* outer = new wxBoxSizer(wxVERTICAL);
    auto* box = new wxStaticBoxSizer(wxVERTICAL, this, "Scegli");
    // The pointer slots and the labels stand in the same order, so index i both creates the member
    // and gives its text.
    wxButton** buttons[] = {&m_sign, &m_mark, &m_signAndMark, &m_verify};
    const char* labels[] = {"Firma", "Marca", "Marca e Firma", "Verifica"};
    // 4 is the length of both arrays.
    for (size_t i = 0; i < 4; ++i) {
        *buttons[i] = new wxButton(box->GetStaticBox(), wxID_ANY, labels[i], wxDefaultPosition, wxSize(90, -1));
        desktop::AtLeastBestSize(*buttons[i]);
        box->Add(*buttons[i], 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    }
    outer->Add(box, 1, wxALL | wxEXPAND, 5);
    SetSizer(outer);
    // Sized only after the sizer holds every button.
    desktop::GrowToContent(this);

    m_sign->Bind(wxEVT_BUTTON, &frmContextI::OnSignClick, this);
    m_mark->Bind(wxEVT_BUTTON, &frmContextI::OnMarkClick, this);
    m_signAndMark->Bind(wxEVT_BUTTON, &frmContextI::OnSignAndMarkClick, this);
    m_verify->Bind(wxEVT_BUTTON, &frmContextI::OnVerifyClick, this);
}

frmContextI::~frmContextI() {
    m_sign->Unbind(wxEVT_BUTTON, &frmContextI::OnSignClick, this);
    m_mark->Unbind(wxEVT_BUTTON, &frmContextI::OnMarkClick, this);
    m_signAndMark->Unbind(wxEVT_BUTTON, &frmContextI::OnSignAndMarkClick, this);
    m_verify->Unbind(wxEVT_BUTTON, &frmContextI::OnVerifyClick, this);
}
