/*
 * Builds the verification date prompt: one row with the date picker and the hour, minute and
 * second spins, each named for screen readers, and a row with "OK" and "Annulla". All three spins
 * come from one helper that fixes their range from 0 up to a given maximum, starts them at 0 and
 * sets their width. The dialog's init event and both buttons are bound to virtual handlers after
 * the layout is done and are unbound in the destructor.
 */
#include "date_prompt_base.h"

#include <wx/sizer.h>

#include "accessible_names.h"
#include "window_sizing.h"

namespace {

// Range 0 to max, starting at 0: 23 for the hour and 59 for minutes and seconds.
wxSpinCtrl* makeSpin(wxWindow* parent, int id, int max) {
    auto* spin =
        new wxSpinCtrl(parent, id, wxEmptyString, wxDefaultPosition, wxSize(50, -1), wxSP_ARROW_KEYS, 0, max, 0);
    // GTK draws its buttons beside the number: 50 pixels hide them.
    desktop::AtLeastBestSize(spin);
    return spin;
}

}  // namespace

frmCheckValiditaI::frmCheckValiditaI(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                                     const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style) {
    auto* outer = new wxBoxSizer(wxVERTICAL);

    // One row of six cells: "Data", the picker, "Ora" and the three spins; minutes and seconds get
    // no visible label, only the accessible names below.
    auto* fields = new wxFlexGridSizer(1, 6, 0, 0);
    fields->Add(new wxStaticText(this, wxID_ANY, "Data"), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    // Starts with wxDefaultDateTime; the subclass sets the allowed range.
    m_date = new wxDatePickerCtrl(this, ID_DATE, wxDefaultDateTime, wxDefaultPosition, wxDefaultSize, wxDP_DROPDOWN);
    fields->Add(m_date, 0, wxALL, 5);
    fields->Add(new wxStaticText(this, wxID_ANY, "Ora"), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    m_hour = makeSpin(this, ID_HOUR, 23);
    fields->Add(m_hour, 0, wxALL, 5);
    m_minute = makeSpin(this, ID_MINUTE, 59);
    fields->Add(m_minute, 0, wxALL, 5);
    m_second = makeSpin(this, ID_SECOND, 59);
    fields->Add(m_second, 0, wxALL, 5);
    desktop::NameField(m_date, "Data");
    desktop::NameField(m_hour, "Ora");
    desktop::NameField(m_minute, "Minuti");
    desktop::NameField(m_second, "Secondi");
    outer->Add(fields, 0, wxALL, 5);

    auto* buttons = new wxFlexGridSizer(1, 2, 0, 0);
    m_ok = new wxButton(this, ID_OK, "OK");
    buttons->Add(m_ok, 0, wxALL, 5);
    m_cancel = new wxButton(this, ID_CANCEL, "Annulla");
    buttons->Add(m_cancel, 0, wxALL, 5);
    outer->Add(buttons, 0, wxALL, 5);

    SetSizer(outer);
    desktop::GrowToContent(this);
    Centre(wxBOTH);

    // Bound on the dialog itself, because the init event is sent to the dialog when it is first
    // shown; the subclass fills the spins from its clock there.
    Bind(wxEVT_INIT_DIALOG, &frmCheckValiditaI::OnInitDialog, this);
    m_ok->Bind(wxEVT_BUTTON, &frmCheckValiditaI::OnOkClick, this);
    m_cancel->Bind(wxEVT_BUTTON, &frmCheckValiditaI::OnCancelClick, this);
}

frmCheckValiditaI::~frmCheckValiditaI() {
    Unbind(wxEVT_INIT_DIALOG, &frmCheckValiditaI::OnInitDialog, this);
    m_ok->Unbind(wxEVT_BUTTON, &frmCheckValiditaI::OnOkClick, this);
    m_cancel->Unbind(wxEVT_BUTTON, &frmCheckValiditaI::OnCancelClick, this);
}
