// The dialog in which the user changes a card's PIN or PUK, or unblocks the
// PIN with the PUK. It restarts the library before it lists the cards, so
// that cards inserted since the start are seen, and closes after every
// attempt that got as far as comparing the new code with its confirmation.
#pragma once

#include <memory>

#include "halvard.h"
#include "pin_puk_dialog_base.h"

enum PinPukMode { ChangePin = 1, ChangePuk = 2, UnblockPin = 3 };

class frmGestionePinPuk : public frmGestionePinPukI {
public:
    frmGestionePinPuk(wxWindow* parent, PinPukMode mode);
    ~frmGestionePinPuk() override;

    PinPukMode GetMode() const { return mode_; }

protected:
    void OnDeviceSelected(wxCommandEvent& event) override;
    void OnRefreshClick(wxCommandEvent& event) override;
    void OnCancelClick(wxCommandEvent& event) override;
    void OnConfirmClick(wxCommandEvent& event) override;

private:
    // The library stopped and started again, then its cards listed.
    void listCards();
    // The mode's library call on card k with the two codes as typed.
    int changeCode(int k, const wxString& code, const wxString& newCode) const;
    void clearCodes();

    PinPukMode mode_;
    std::unique_ptr<TOLM_CARD[]> cards_;
    int cardCount_ = 0;
};
