/*
 * Builds the wizard's two dialogs in code. Step 1 stacks a heading, an instruction, the path field
 * with its "..." button, "Visualizza", an empty spacer text and the "Annulla"/"Avanti" row. Step 2
 * holds a heading, a one-column radio box of four operations and the same button row. Each
 * constructor fits the dialog to its sizer and then binds every button to its virtual handler, and
 * each destructor unbinds the same pairs.
 */
#include "operation_wizard_base.h"

#include <wx/font.h>
#include <wx/sizer.h>

#include "accessible_names.h"
#include "window_sizing.h"

namespace {

// A 20-point heading in the default family; the caller places it.
wxStaticText* makeHeading(wxWindow* parent, const wxString& text) {
    auto* heading = new wxStaticText(parent, wxID_ANY, text);
    heading->SetFont(wxFont(20, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
    return heading;
}

// "Annulla" and "Avanti" side by side.
wxFlexGridSizer* makeButtons(wxWindow* parent, wxButton** cancel, wxButton** next) {
    // One row of two cells with no gaps. "Annulla" takes the first cell, so it stands left of
    // "Avanti". Both buttons are returned through the out-parameters.
    auto* buttons = new wxFlexGridSizer(1, 2, 0, 0);
    *cancel = new wxButton(parent, wxID_ANY, "Annulla");
    buttons->Add(*cancel, 0, wxALL, 5);
    *next = new wxButton(parent, wxID_ANY, "Avanti");
    buttons->Add(*next, 0, wxALL, 5);
    return buttons;
}

}  // namespace

frmWizzardI1::frmWizzardI1(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                           const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style) {
    auto* outer = new wxBoxSizer(wxVERTICAL);
    m_heading = makeHeading(this, "Procedura Guidata Passo 1 di 2");
    outer->Add(m_heading, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);

    auto* column = new wxBoxSizer(wxVERTICAL);
    // The three leading line breaks push the sentence down below the heading.
    m_instruction = new wxStaticText(this, wxID_ANY, "\n\n\nSeleziona un file da firmare o marcare.");
    column->Add(m_instruction, 0, wxALL, 5);
    auto* pathRow = new wxFlexGridSizer(1, 2, 0, 0);
    m_path = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(400, -1));
    pathRow->Add(m_path, 0, wxALL, 5);
    desktop::NameFieldAfter(m_path, m_instruction);
    // Exact fit: the toolkit's least button width would double the form's 45.
    m_browse = new wxButton(this, wxID_ANY, "...", wxDefaultPosition, wxSize(45, -1), wxBU_EXACTFIT);
    desktop::AtLeastBestSize(m_browse);
    pathRow->Add(m_browse, 0, wxALL | wxALIGN_RIGHT, 5);
    column->Add(pathRow, 0, wxALL, 5);
    m_view = new wxButton(this, wxID_ANY, "Visualizza");
    column->Add(m_view, 0, wxALL | wxALIGN_RIGHT, 5);
    // The empty text keeps a blank row under "Visualizza".
    column->Add(new wxStaticText(this, wxID_ANY, wxEmptyString), 0, wxALL, 5);
    outer->Add(column, 1, wxALL | wxEXPAND, 5);

    outer->Add(makeButtons(this, &m_cancel, &m_next), 0, wxALL | wxALIGN_RIGHT, 5);
    SetSizer(outer);
    desktop::GrowToContent(this);

    // Bound after GrowToContent, once every button exists.
    m_browse->Bind(wxEVT_BUTTON, &frmWizzardI1::OnBrowseClick, this);
    m_view->Bind(wxEVT_BUTTON, &frmWizzardI1::OnViewClick, this);
    m_cancel->Bind(wxEVT_BUTTON, &frmWizzardI1::OnCancelClick, this);
    m_next->Bind(wxEVT_BUTTON, &frmWizzardI1::OnNextClick, this);
}

frmWizzardI1::~frmWizzardI1() {
    m_browse->Unbind(wxEVT_BUTTON, &frmWizzardI1::OnBrowseClick, this);
    m_view->Unbind(wxEVT_BUTTON, &frmWizzardI1::OnViewClick, this);
    m_cancel->Unbind(wxEVT_BUTTON, &frmWizzardI1::OnCancelClick, this);
    m_next->Unbind(wxEVT_BUTTON, &frmWizzardI1::OnNextClick, this);
}

frmWizzardI2::frmWizzardI2(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                           const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style) {
    auto* outer = new wxBoxSizer(wxVERTICAL);
    m_heading = makeHeading(this, "Procedura Guidata Passo 2 di 2");
    outer->Add(m_heading, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);

    // The order must follow WizardOperation. frmWizzard2 casts the selected index straight to that
    // type and disables "Aggiungi Firma" by OpAddSignature.
    const wxString operations[] = {"Firma il File", "Aggiungi Firma", "Marca il File", "Marca e Firma"};
    // One column (wxRA_SPECIFY_COLS with 1) lists the four choices top to bottom, 400 pixels wide.
    m_operation = new wxRadioBox(this, wxID_ANY, "Selezione una operazione", wxDefaultPosition, wxSize(400, -1), 4,
                                 operations, 1, wxRA_SPECIFY_COLS);
    // Starts on "Firma il File", so "Avanti" passes the range check without a click.
    m_operation->SetSelection(0);
    outer->Add(m_operation, 1, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);

    outer->Add(makeButtons(this, &m_cancel, &m_next), 0, wxALL | wxALIGN_RIGHT, 5);
    SetSizer(outer);
    desktop::GrowToContent(this);

    m_cancel->Bind(wxEVT_BUTTON, &frmWizzardI2::OnCancelClick, this);
    m_next->Bind(wxEVT_BUTTON, &frmWizzardI2::OnNextClick, this);
}

frmWizzardI2::~frmWizzardI2() {
    m_cancel->Unbind(wxEVT_BUTTON, &frmWizzardI2::OnCancelClick, this);
    m_next->Unbind(wxEVT_BUTTON, &frmWizzardI2::OnNextClick, this);
}
