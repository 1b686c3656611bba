// The card login that the signing operations make before they sign with a
// card: it only proves the PIN, and leaves the card as it found it.
#pragma once

#include <optional>

#include "common/secret.h"
#include "token/card_address.h"
#include "token/key_source.h"

namespace halvard::token {

// TOLM_OK when the card accepts the PIN (the login is ended again at once);
// TOLM_NOT_STARTED when the engine is not started; TOLM_LOGIN_REFUSED for
// every other outcome: wrong or blocked PIN, no PIN, a card that names no
// loaded module, a session that cannot be opened, a login already in force.
int cardLogin(const CardSource& card);
// The same for a card already found (none: a card that names no loaded
// module), on a started engine.
int cardLogin(const std::optional<Card>& card, const std::optional<Secret>& pin);

}  // namespace halvard::token
