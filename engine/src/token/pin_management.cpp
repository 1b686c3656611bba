// Tolm_ChangeCardPassword, Tolm_ChangeSsoCardPassword and
// Tolm_InitCardPassword behind the exports. The module's own result codes
// are not passed on: every refusal becomes TOLM_LOGIN_REFUSED or TOLM_FAIL.
#include "token/pin_management.h"

#include "common/secret.h"
#include "core/engine_state.h"
#include "halvard.h"
#include "log/log.h"
#include "token/card_address.h"
#include "token/token_session.h"

namespace halvard::token {
namespace {

struct Operation {
    const char* label;
    CK_USER_TYPE user;
    int noSession;
};

Operation operationOf(PinChange change) {
    switch (change) {
        case PinChange::UserPin:
            return {"Tolm_ChangeCardPassword", CKU_USER, TOLM_FAIL};
        case PinChange::SoPin:
            return {"Tolm_ChangeSsoCardPassword", CKU_SO, TOLM_FAIL};
        case PinChange::Unblock:
            break;
    }
    return {"Tolm_InitCardPassword", CKU_SO, TOLM_LOGIN_REFUSED};
}

// The module takes non-const pointers; the bytes are our own wiped copies.
unsigned char* bytesOf(const Secret& code) { return const_cast<unsigned char*>(code.data()); }

CK_RV makeChange(PinChange change, const TokenSession& session, const Secret& loginCode, const Secret& newCode) {
    return change == PinChange::Unblock ? initUserPin(session, newCode) : setCode(session, loginCode, newCode);
}

}  // namespace

CK_RV setCode(const SessionRef& session, const Secret& current, const Secret& fresh) {
    CK_C_SetPIN setPin = session.calls().setPin();
    if (setPin == nullptr) return CKR_FUNCTION_NOT_SUPPORTED;
    return setPin(session.handle(), bytesOf(current), current.size(), bytesOf(fresh), fresh.size());
}

CK_RV initUserPin(const SessionRef& session, const Secret& fresh) {
    CK_C_InitPIN initPin = session.calls().initPin();
    if (initPin == nullptr) return CKR_FUNCTION_NOT_SUPPORTED;
    return initPin(session.handle(), bytesOf(fresh), fresh.size());
}

int changeCardCode(PinChange change, const std::optional<CardAddress>& address, const char* loginCode,
                   const char* newCode) {
    const Operation operation = operationOf(change);
    if (!engine::isStarted()) return TOLM_FAIL;
    const std::optional<Card> card = findCard(address);
    if (!card) return operation.noSession;
    if (loginCode == nullptr || newCode == nullptr) return TOLM_LOGIN_REFUSED;
    Secret login(loginCode);
    Secret fresh(newCode);

    TokenSession session(*card->module, card->slot);
    if (!session.isOpen()) return operation.noSession;
    if (session.login(operation.user, login) != CKR_OK) return TOLM_LOGIN_REFUSED;
    // On a refusal the session's scope logs out and closes.
    if (makeChange(change, session, login, fresh) != CKR_OK) return TOLM_FAIL;
    // The change is made: neither a failing logout nor a failing close may
    // turn it into a failure.
    session.logout();
    if (session.close() == CKR_OK) log::info(operation.label, "P11_ChangePin():Chiusura eseguita");
    return TOLM_OK;
}

}  // namespace halvard::token
