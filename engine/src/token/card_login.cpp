#include "token/card_login.h"

#include "core/engine_state.h"
#include "common/secret.h"
#include "halvard.h"
#include "token/card_handle.h"
#include "token/token_session.h"

namespace halvard::token {

int cardLogin(const char* tokenIndex, const char* slotId, const char* pin) {
    if (!engine::isStarted()) return TOLM_NOT_STARTED;
    Card card;
    if (!findCard(tokenIndex, slotId, &card) || pin == nullptr) return TOLM_LOGIN_REFUSED;
    Secret code(pin);
    TokenSession session(*card.module, card.slot);
    if (!session.isOpen()) return TOLM_LOGIN_REFUSED;
    return session.login(CKU_USER, code) == CKR_OK ? TOLM_OK : TOLM_LOGIN_REFUSED;
}

}  // namespace halvard::token
