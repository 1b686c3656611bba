// The PIN prompt: the one window where the program reads a secret (a card
// PIN, the remote account's password or one-time code). Its result is the
// text as typed, confirmed with Enter or "OK"; "-1" (the program's cancel
// value) until then. The secret never goes into a log, a title or a box.
#pragma once

#include "pin_prompt_base.h"

#include <utility>

#include "secret_text.h"

class frmLogin : public frmLoginI {
public:
    explicit frmLogin(wxWindow* parent);

    // Replaces the prompt line ("Prego inserire il codice pin....").
    void SetPrompt(const wxString& prompt);
    // The result, handed over once (the dialog keeps nothing of it).
    desktop::SecretText TakeResult() { return std::move(result_); }

protected:
    void OnPinEnter(wxCommandEvent& event) override;
    void OnOkClick(wxCommandEvent& event) override;
    void OnCancelClick(wxCommandEvent& event) override;

private:
    void confirm();
    void takeKeys(wxShowEvent& event);

    desktop::SecretText result_;
};

namespace desktop {

// Makes the PIN window, modal and owned by the asker's parent, the toolkit's answer to the prompt interface's PIN
// question.
void installPinWindow();

}  // namespace desktop
