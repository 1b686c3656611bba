/*
 * Builds the PIN prompt in one column: the padlock, the prompt line, a masked field and the OK and
 * Annulla buttons side by side, then sizes the dialog to them. Each of the three events is bound
 * to a virtual handler, so frmLogin's overrides receive it. The destructor unbinds the same three.
 */
#include "pin_prompt_base.h"

#include <wx/sizer.h>

#include "accessible_names.h"
#include "builtin_images.h"
#include "window_sizing.h"

frmLoginI::frmLoginI(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
                     long style)
    : wxDialog(parent, id, title, pos, size, style) {
    auto* outer = new wxBoxSizer(wxHORIZONTAL);
    auto* column = new wxBoxSizer(wxVERTICAL);

    m_padlock = new wxStaticBitmap(this, wxID_ANY, GetBitmapResource("lucchetto"), wxDefaultPosition, wxSize(66, 66));
    m_padlock->SetMinSize(wxSize(64, 64));
    column->Add(m_padlock, 0, wxALL | wxALIGN_RIGHT, 5);

    m_prompt = new wxStaticText(this, wxID_ANY, "Prego inserire il codice pin....");
    m_prompt->Wrap(-1);
    column->Add(m_prompt, 0, wxALL, 5);

    // wxTE_PROCESS_ENTER makes Enter raise wxEVT_TEXT_ENTER on the field, which reaches
    // OnPinEnter, instead of the dialog handling the key.
    m_pin = new wxTextCtrl(this, ID_PIN, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                           wxTE_PASSWORD | wxTE_PROCESS_ENTER);
    column->Add(m_pin, 0, wxALL | wxEXPAND, 5);
    // frmLogin::SetPrompt names the field again after it changes the prompt text.
    desktop::NameFieldAfter(m_pin, m_prompt);

    auto* buttons = new wxGridSizer(1, 2, 0, 0);
    m_ok = new wxButton(this, wxID_ANY, "OK");
    buttons->Add(m_ok, 0, wxALL, 5);
    m_cancel = new wxButton(this, wxID_ANY, "Annulla");
    buttons->Add(m_cancel, 0, wxALL, 5);
    column->Add(buttons, 0, wxALL | wxALIGN_RIGHT, 5);

    outer->Add(column, 1, wxALL | wxEXPAND, 5);
    SetSizer(outer);
    desktop::GrowToContent(this);

    m_pin->Bind(wxEVT_TEXT_ENTER, &frmLoginI::OnPinEnter, this);
    m_ok->Bind(wxEVT_BUTTON, &frmLoginI::OnOkClick, this);
    m_cancel->Bind(wxEVT_BUTTON, &frmLoginI::OnCancelClick, this);
}

frmLoginI::~frmLoginI() {
    m_pin->Unbind(wxEVT_TEXT_ENTER, &frmLoginI::OnPinEnter, this);
    m_ok->Unbind(wxEVT_BUTTON, &frmLoginI::OnOkClick, this);
    m_cancel->Unbind(wxEVT_BUTTON, &frmLoginI::OnCancelClick, this);
}
