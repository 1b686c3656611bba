/*
 * Lays out the about dialog in code: a bold heading, then a read-only rich text area that takes
 * all spare height, then a bottom row with a two-by-two grid of captions and values beside an OK
 * button at the lower right. The value labels start empty for the derived frmAbout to fill. The OK
 * click is bound to the virtual OnOkClick, whose base version only skips the event, and the
 * destructor unbinds it.
 */
#include "about_box_base.h"

#include <wx/sizer.h>

#include "window_sizing.h"

frmAboutI::frmAboutI(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
                     long style)
    : wxDialog(parent, id, title, pos, size, style) {
    auto* outer = new wxBoxSizer(wxVERTICAL);

    m_heading = new wxStaticText(this, wxID_ANY, "Licenza Vellumark");
    m_heading->SetFont(wxFont(10, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false, wxEmptyString));
    outer->Add(m_heading, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);

    // Proportion 1 with wxEXPAND makes this area alone absorb the dialog's extra height;
    // wxWANTS_CHARS keeps keys such as Tab inside it.
    m_licence = new wxRichTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                   wxRE_READONLY | wxHSCROLL | wxVSCROLL | wxBORDER_NONE | wxWANTS_CHARS);
    outer->Add(m_licence, 1, wxALL | wxEXPAND, 5);

    auto* bottom = new wxBoxSizer(wxHORIZONTAL);
    auto* versions = new wxGridSizer(2, 2, 0, 0);
    const wxFont captionFont(8, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false, "Tahoma");
    m_coreCaption = new wxStaticText(this, wxID_ANY, "Versione core");
    m_coreCaption->SetFont(captionFont);
    versions->Add(m_coreCaption, 0, wxALL, 5);
    m_coreVersion = new wxStaticText(this, wxID_ANY, wxEmptyString);
    versions->Add(m_coreVersion, 0, wxALL, 5);
    m_dbCaption = new wxStaticText(this, wxID_ANY, "Versione DB");
    m_dbCaption->SetFont(captionFont);
    versions->Add(m_dbCaption, 0, wxALL, 5);
    m_dbVersion = new wxStaticText(this, wxID_ANY, wxEmptyString);
    versions->Add(m_dbVersion, 0, wxALL, 5);
    bottom->Add(versions, 1, wxALL | wxEXPAND, 5);

    auto* okColumn = new wxBoxSizer(wxVERTICAL);
    m_ok = new wxButton(this, wxID_ANY, "OK");
    okColumn->Add(m_ok, 0, wxALL | wxALIGN_RIGHT, 5);
    bottom->Add(okColumn, 0, wxALL | wxALIGN_BOTTOM, 5);
    outer->Add(bottom, 0, wxALL | wxEXPAND, 5);

    SetSizer(outer);
    // Runs after SetSizer so the layout exists; frmAbout calls it again once the versions and
    // licence are filled in.
    desktop::GrowToContent(this);

    m_ok->Bind(wxEVT_BUTTON, &frmAboutI::OnOkClick, this);
}

frmAboutI::~frmAboutI() { m_ok->Unbind(wxEVT_BUTTON, &frmAboutI::OnOkClick, this); }
