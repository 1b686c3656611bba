#include "pin_prompt.h"

#include "accessible_names.h"
#include "builtin_images.h"
#include "prompts.h"
#include "window_sizing.h"

frmLogin::frmLogin(wxWindow* parent) : frmLoginI(parent), result_(wxString("-1")) {
    wxIcon icon;
    icon.CopyFromBitmap(GetBitmapResource("vellumark"));
    SetIcon(icon);
    Bind(wxEVT_SHOW, &frmLogin::takeKeys, this);
}

void frmLogin::SetPrompt(const wxString& prompt) {
    m_prompt->SetLabel(prompt);
    desktop::NameFieldAfter(m_pin, m_prompt);
    desktop::GrowToContent(this);
}

// The typed code must land in the field whatever window had the keys: the
// prompt is raised and its field focused once it is on screen.
void frmLogin::takeKeys(wxShowEvent& event) {
    event.Skip();
    if (!event.IsShown()) return;
    CallAfter([this] {
        Raise();
        m_pin->SetFocus();
    });
}

void frmLogin::confirm() {
    result_ = desktop::SecretText(m_pin->GetValue());
    // The field keeps no copy once it closes.
    m_pin->ChangeValue(wxString());
    Close(false);
}

void frmLogin::OnPinEnter(wxCommandEvent&) { confirm(); }
void frmLogin::OnOkClick(wxCommandEvent&) { confirm(); }
void frmLogin::OnCancelClick(wxCommandEvent&) { Close(false); }

namespace {

desktop::SecretText askPin(wxWindow* parent, const wxString& prompt) {
    auto* dialog = new frmLogin(parent);
    if (!prompt.empty()) dialog->SetPrompt(prompt);
    dialog->ShowModal();
    desktop::SecretText result = dialog->TakeResult();
    dialog->Destroy();
    return result;
}

}  // namespace

namespace desktop {

void installPinWindow() { usePinWindow(askPin); }

}  // namespace desktop
