// PIN and PUK exports.
#include "core/guarded.h"
#include "halvard.h"
#include "token/card_address.h"
#include "token/pin_management.h"

namespace {

// All three exports funnel here: the slot and token strings become one card address, loginCode is
// what authorises the change and newCode what is written, and changeCardCode's answer is returned.
int change(halvard::token::PinChange kind, const char* slotId, const char* tokenIndex, const char* loginCode,
           const char* newCode) {
    return halvard::guarded(TOLM_FAIL, [&] {
        return halvard::token::changeCardCode(kind, halvard::token::cardAddressOf(slotId, tokenIndex), loginCode,
                                              newCode);
    });
}

}  // namespace

extern "C" {

HALVARD_API int Tolm_ChangeCardPassword(const char* slotId, const char* tokenIndex, const char* oldPin,
                                        const char* newPin) {
    return change(halvard::token::PinChange::UserPin, slotId, tokenIndex, oldPin, newPin);
}

HALVARD_API int Tolm_ChangeSsoCardPassword(const char* slotId, const char* tokenIndex, const char* oldPuk,
                                           const char* newPuk) {
    // Here the old PUK authorises its own replacement.
    return change(halvard::token::PinChange::SoPin, slotId, tokenIndex, oldPuk, newPuk);
}

HALVARD_API int Tolm_InitCardPassword(const char* slotId, const char* tokenIndex, const char* puk, const char* newPin) {
    // Unblocking logs in with the PUK and sets a new user PIN, so the PUK lands in loginCode.
    return change(halvard::token::PinChange::Unblock, slotId, tokenIndex, puk, newPin);
}

}  // extern "C"
