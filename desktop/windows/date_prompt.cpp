#include "date_prompt.h"

#include "builtin_images.h"

namespace {

std::function<wxDateTime()>& clockSeam() {
    static std::function<wxDateTime()> clock;
    return clock;
}

}  // namespace

frmCheckValidita::frmCheckValidita(wxWindow* parent) : frmCheckValiditaI(parent) {
    // The library reads a date at or before the epoch as "now": from the
    // second day on, every choice lies after it in any time zone.
    m_date->SetRange(wxDateTime(2, wxDateTime::Jan, 1970), wxDefaultDateTime);
    wxIcon icon;
    icon.CopyFromBitmap(GetBitmapResource("firma"));
    SetIcon(icon);
}

void frmCheckValidita::useClock(std::function<wxDateTime()> clock) { clockSeam() = std::move(clock); }

wxDateTime frmCheckValidita::GetDateTime() const {
    if (!date_.IsValid()) return wxDateTime();
    return wxDateTime(date_.GetDay(), date_.GetMonth(), date_.GetYear(), hour_, minute_, second_);
}

void frmCheckValidita::OnInitDialog(wxInitDialogEvent& event) {
    confirmed_ = false;
    const wxDateTime now = clockSeam() ? clockSeam()() : wxDateTime::Now();
    m_hour->SetValue(now.GetHour());
    m_minute->SetValue(now.GetMinute());
    m_second->SetValue(now.GetSecond());
    event.Skip();
}

void frmCheckValidita::OnOkClick(wxCommandEvent&) {
    confirmed_ = true;
    date_ = m_date->GetValue();
    hour_ = m_hour->GetValue();
    minute_ = m_minute->GetValue();
    second_ = m_second->GetValue();
    Close(false);
}

void frmCheckValidita::OnCancelClick(wxCommandEvent&) {
    confirmed_ = false;
    Close(false);
}
