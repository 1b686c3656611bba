/*
 * Checks a card PIN by opening a session on the card's slot and logging in as the user. A missing
 * card, missing PIN, unopened session or refused login each gives TOLM_LOGIN_REFUSED.
 */
#include "token/card_login.h"

#include "core/engine_state.h"
#include "halvard.h"
#include "token/token_session.h"

namespace halvard::token {

int cardLogin(const CardSource& source) {
    // The started check comes before findCard, so a stopped engine reports TOLM_NOT_STARTED rather
    // than a refused login.
    if (!engine::isStarted()) return TOLM_NOT_STARTED;
    return cardLogin(findCard(source.address), source.pin);
}

int cardLogin(const std::optional<Card>& card, const std::optional<Secret>& pin) {
    if (!card || !pin) return TOLM_LOGIN_REFUSED;
    TokenSession session(*card->module, card->slot);
    if (!session.isOpen()) return TOLM_LOGIN_REFUSED;
    return session.login(CKU_USER, *pin) == CKR_OK ? TOLM_OK : TOLM_LOGIN_REFUSED;
}

}  // namespace halvard::token
