// The certificate chooser's controls.
#include "cert_chooser_base.h"

#include <wx/sizer.h>

#include "window_sizing.h"

// Lays out the heading row, the tree below it and the button row under the tree, sizes the dialog,
// and only then binds each control to its virtual handler, so the overrides in frmChoseCert
// receive the clicks.
frmChoseCertI::frmChoseCertI(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                             const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style) {
    auto* column = new wxBoxSizer(wxVERTICAL);

    auto* heading = new wxBoxSizer(wxHORIZONTAL);
    m_heading = new wxStaticText(this, wxID_ANY, "Dispositivi Trovati clicca sul certificato.");
    heading->Add(m_heading, 0, wxLEFT | wxRIGHT | wxALIGN_CENTER_VERTICAL, 9);
    // A vertical sizer takes no vertical alignment: the spacer puts the
    // button at the bottom.
    auto* refreshColumn = new wxBoxSizer(wxVERTICAL);
    refreshColumn->AddStretchSpacer();
    m_refresh = new wxButton(this, wxID_ANY, "Aggiorna");
    refreshColumn->Add(m_refresh, 0, wxALL | wxALIGN_RIGHT, 5);
    // Proportion 1 with wxEXPAND gives this column all of the row's width left over after the
    // heading, so wxALIGN_RIGHT inside it puts "Aggiorna" at the right edge.
    heading->Add(refreshColumn, 1, wxEXPAND, 0);
    column->Add(heading, 0, wxEXPAND, 0);

    m_tree = new NodeTree(this, wxID_ANY);
    // The only item with proportion 1 in the column, so the tree alone takes any height the dialog
    // gains.
    column->Add(m_tree, 1, wxALL | wxEXPAND, 5);

    // One row of two equal cells: "Annulla" on the left, "Continua" on the right.
    auto* buttons = new wxGridSizer(1, 2, 0, 0);
    m_cancel = new wxButton(this, wxID_ANY, "Annulla");
    buttons->Add(m_cancel, 0, wxALL, 5);
    m_continue = new wxButton(this, wxID_ANY, "Continua");
    buttons->Add(m_continue, 0, wxALL, 5);
    column->Add(buttons, 0, wxALL | wxALIGN_RIGHT, 5);

    SetSizer(column);
    desktop::GrowToContent(this);

    // The handlers are bound on the controls themselves, so a button event from one control never
    // reaches another control's handler.
    m_refresh->Bind(wxEVT_BUTTON, &frmChoseCertI::OnRefreshClick, this);
    m_tree->Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED, &frmChoseCertI::OnTreeItemActivated, this);
    m_cancel->Bind(wxEVT_BUTTON, &frmChoseCertI::OnCancelClick, this);
    m_continue->Bind(wxEVT_BUTTON, &frmChoseCertI::OnContinueClick, this);
}

// Each Unbind repeats its Bind's event type, handler and object, which it needs in order to match.
frmChoseCertI::~frmChoseCertI() {
    m_refresh->Unbind(wxEVT_BUTTON, &frmChoseCertI::OnRefreshClick, this);
    m_tree->Unbind(wxEVT_DATAVIEW_ITEM_ACTIVATED, &frmChoseCertI::OnTreeItemActivated, this);
    m_cancel->Unbind(wxEVT_BUTTON, &frmChoseCertI::OnCancelClick, this);
    m_continue->Unbind(wxEVT_BUTTON, &frmChoseCertI::OnContinueClick, this);
}
