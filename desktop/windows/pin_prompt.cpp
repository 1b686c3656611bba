#include "pin_prompt.h"

#include "builtin_images.h"
#include "prompts.h"

frmLogin::frmLogin(wxWindow* parent) : frmLoginI(parent), result_("-1") {
    wxIcon icon;
    icon.CopyFromBitmap(GetBitmapResource("vellumark"));
    SetIcon(icon);
}

void frmLogin::SetPrompt(const wxString& prompt) { m_prompt->SetLabel(prompt); }

void frmLogin::confirm() {
    result_ = m_pin->GetValue();
    Close(false);
}

void frmLogin::OnPinEnter(wxCommandEvent&) { confirm(); }
void frmLogin::OnOkClick(wxCommandEvent&) { confirm(); }
void frmLogin::OnCancelClick(wxCommandEvent&) { Close(false); }

namespace {

wxString askPin(wxWindow* parent, const wxString& prompt) {
    auto* dialog = new frmLogin(parent);
    if (!prompt.empty()) dialog->SetPrompt(prompt);
    dialog->ShowModal();
    const wxString result = dialog->GetResult();
    dialog->Destroy();
    return result;
}

}  // namespace

namespace desktop {

void installPinWindow() { usePinWindow(askPin); }

}  // namespace desktop
