// The card login that the signing operations make before they sign with a
// card: it only proves the PIN, and leaves the card as it found it.
#pragma once

#include "token/key_source.h"

namespace halvard::token {

// TOLM_OK when the card accepts the PIN (the login is ended again at once);
// TOLM_NOT_STARTED when the engine is not started; TOLM_LOGIN_REFUSED for
// every other outcome: wrong or blocked PIN, no PIN, a card that names no
// loaded module, a session that cannot be opened, a login already in force.
int cardLogin(const CardSource& card);

}  // namespace halvard::token
