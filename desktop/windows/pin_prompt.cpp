#include "pin_prompt.h"

#include "accessible_names.h"
#include "builtin_images.h"
#include "prompts.h"

frmLogin::frmLogin(wxWindow* parent) : frmLoginI(parent), result_(wxString("-1")) {
    wxIcon icon;
    icon.CopyFromBitmap(GetBitmapResource("vellumark"));
    SetIcon(icon);
}

void frmLogin::SetPrompt(const wxString& prompt) {
    m_prompt->SetLabel(prompt);
    desktop::NameFieldAfter(m_pin, m_prompt);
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
