// The card holder's codes: changing the user PIN, changing the security
// officer's code (the PUK) and unblocking the user PIN with the PUK. Each
// call opens its own session and leaves none behind, and never leaves the
// security officer logged in.
#pragma once

#include <optional>

#include "common/secret.h"
#include "token/card_address.h"
#include "token/token_session.h"

namespace halvard::token {

enum class PinChange {
    UserPin,  // Tolm_ChangeCardPassword: login as user, C_SetPIN(old, new)
    SoPin,    // Tolm_ChangeSsoCardPassword: login as SO, C_SetPIN(old, new)
    Unblock,  // Tolm_InitCardPassword: login as SO with the PUK, C_InitPIN(new)
};

// TOLM_OK when the card made the change (also when closing the session
// afterwards failed: the user must not go on typing the old code);
// TOLM_FAIL when the engine is not started or the card refused the change;
// TOLM_LOGIN_REFUSED when the login was refused or a code is NULL. No
// address, one that names no loaded module, or a card whose session cannot be
// opened gives TOLM_FAIL for the two changes and TOLM_LOGIN_REFUSED for the
// unblock.
// The two steps of a change in a session logged in for it, shared with the
// older token layer: C_SetPIN from the code in force to a new one, and
// C_InitPIN of the user PIN (security officer logged in). The module's
// answer; CKR_FUNCTION_NOT_SUPPORTED when it lacks the function.
CK_RV setCode(const SessionRef& session, const Secret& current, const Secret& fresh);
CK_RV initUserPin(const SessionRef& session, const Secret& fresh);

int changeCardCode(PinChange change, const std::optional<CardAddress>& address, const char* loginCode,
                   const char* newCode);

}  // namespace halvard::token
