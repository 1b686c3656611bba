// The PIN and PUK dialog's controls.
#include "pin_puk_dialog_base.h"

#include <wx/sizer.h>

#include "accessible_names.h"
#include "text_conversion.h"

// Lays out one column: the heading, the card list with Aggiorna beside it, the warning, a grid of
// three labels and masked fields, and Annulla and Conferma. The labels here read Pin;
// frmGestionePinPuk relabels all three for its mode.
frmGestionePinPukI::frmGestionePinPukI(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                                       const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style) {
    auto* column = new wxBoxSizer(wxVERTICAL);

    m_heading = new wxStaticText(this, wxID_ANY, "Dispositivi Trovati selezionare un seriale.");
    column->Add(m_heading, 0, wxALL, 5);

    auto* listRow = new wxBoxSizer(wxHORIZONTAL);
    m_cardList = new wxListBox(this, wxID_ANY);
    // Proportion 1 here and on the row lets the list take the column's spare height.
    listRow->Add(m_cardList, 1, wxALL | wxEXPAND, 5);
    desktop::NameFieldAfter(m_cardList, m_heading);
    m_refresh = new wxButton(this, wxID_ANY, "Aggiorna");
    listRow->Add(m_refresh, 0, wxALL | wxALIGN_BOTTOM, 5);
    column->Add(listRow, 1, wxALL | wxEXPAND, 5);

    // As the form stores it: the UTF-8 bytes of "ù" and "à" one per
    // character; the hand-written dialog repairs the label.
    m_warning = new wxStaticText(
        this, wxID_ANY,
        FromLatin1("ATTENZIONE!!! Se si eseguno pi\xC3\xB9 tentativi errati si rischia di bloccare il dispositivo\n"
                   "che diventer\xC3\xA0 inutilizzabile."));
    column->Add(m_warning, 0, wxALL | wxEXPAND, 5);

    auto* fields = new wxFlexGridSizer(3, 2, 0, 0);
    // Makes one label and one masked field and adds them to the two-column grid in that order, so
    // each pair fills one row. It names the field after its label and hands both back through the
    // caller's pointers.
    const auto addField = [&](const char* label, wxStaticText** text, wxTextCtrl** field) {
        *text = new wxStaticText(this, wxID_ANY, label);
        fields->Add(*text, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
        *field = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(170, -1), wxTE_PASSWORD);
        fields->Add(*field, 0, wxALL, 5);
        desktop::NameFieldAfter(*field, *text);
    };
    addField("Pin", &m_codeLabel, &m_code);
    addField("Nuovo Pin", &m_newCodeLabel, &m_newCode);
    addField("Conferma pin", &m_confirmCodeLabel, &m_confirmCode);
    column->Add(fields, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);

    auto* buttons = new wxGridSizer(1, 2, 0, 0);
    // Only these two buttons have fixed ids; handlers are bound on each control below, not by id.
    m_cancel = new wxButton(this, ID_CANCEL, "Annulla");
    buttons->Add(m_cancel, 0, wxALL, 5);
    m_confirm = new wxButton(this, ID_CONFIRM, "Conferma");
    buttons->Add(m_confirm, 0, wxALL, 5);
    column->Add(buttons, 0, wxALL | wxALIGN_RIGHT, 5);

    SetSizer(column);
    // Grown by the hand-written dialog once the warning reads right: the
    // stored form is wider than the text.
    Layout();

    // Each event is bound on its control with the dialog as the handler object, so the virtual
    // call reaches the derived class's overrides. The destructor unbinds the same four.
    m_cardList->Bind(wxEVT_LISTBOX, &frmGestionePinPukI::OnDeviceSelected, this);
    m_refresh->Bind(wxEVT_BUTTON, &frmGestionePinPukI::OnRefreshClick, this);
    m_cancel->Bind(wxEVT_BUTTON, &frmGestionePinPukI::OnCancelClick, this);
    m_confirm->Bind(wxEVT_BUTTON, &frmGestionePinPukI::OnConfirmClick, this);
}

frmGestionePinPukI::~frmGestionePinPukI() {
    m_cardList->Unbind(wxEVT_LISTBOX, &frmGestionePinPukI::OnDeviceSelected, this);
    m_refresh->Unbind(wxEVT_BUTTON, &frmGestionePinPukI::OnRefreshClick, this);
    m_cancel->Unbind(wxEVT_BUTTON, &frmGestionePinPukI::OnCancelClick, this);
    m_confirm->Unbind(wxEVT_BUTTON, &frmGestionePinPukI::OnConfirmClick, this);
}
