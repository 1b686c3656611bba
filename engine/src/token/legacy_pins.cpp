// PIN changes of the older token layer on the current family's session scope
// and change steps (token_session.h, pin_management.h), with this family's
// codes. No code is ever logged; each is copied once into a wiped buffer.
#include "token/legacy_pins.h"

#include <optional>

#include "common/secret.h"
#include "log/log.h"
#include "token/legacy_token.h"
#include "token/pin_management.h"
#include "token/token_session.h"

namespace halvard::token::legacy {
namespace {

enum class Change { PinAndPuk, Pin, InitPin };

struct Request {
    Change change;
    const char* closedLine;  // the info line of a change made
    CK_USER_TYPE user;
    const char* loginCode;
    const char* newCode;
    const char* newPuk;  // P11_ChangePinPuk only
};

struct Codes {
    Secret login;
    Secret fresh;
    Secret freshPuk;
};

int runChange(Change change, const TokenSession& session, const Codes& codes) {
    switch (change) {
        case Change::PinAndPuk:
            if (initUserPin(session, codes.fresh) != CKR_OK) return kNewPinRefused;
            return setCode(session, codes.login, codes.freshPuk) == CKR_OK ? kOk : kPinChangeRefused;
        case Change::Pin:
            return setCode(session, codes.login, codes.fresh) == CKR_OK ? kOk : kPinChangeRefused;
        case Change::InitPin:
            break;
    }
    return initUserPin(session, codes.fresh) == CKR_OK ? kOk : kPinChangeRefused;
}

int changeCodes(const Request& request, int slotIndex) {
    if (p11State().session) return kSessionAlreadyOpen;
    if (request.loginCode == nullptr || request.newCode == nullptr ||
        (request.change == Change::PinAndPuk && request.newPuk == nullptr) ||
        (request.user != CKU_SO && request.user != CKU_USER))
        return kLoginFailed;
    CK_SLOT_ID slot = 0;
    if (slotIdOf(slotIndex, &slot) != kOk) return kUnresolved;

    const Codes codes{Secret(request.loginCode), Secret(request.newCode), Secret(request.newPuk)};
    TokenSession session(moduleCalls(), slot);
    if (!session.isOpen()) return kLoginFailed;
    int result = session.login(request.user, codes.login) == CKR_OK ? kOk : kLoginFailed;
    if (result == kOk) result = runChange(request.change, session, codes);
    // Logged out and closed on every path; the first failure is the answer.
    const CK_RV logout = session.logout();
    const CK_RV close = session.close();
    if (result != kOk) return result;
    if (logout != CKR_OK) return kLogoutFailed;
    if (close != CKR_OK) return kCloseFailed;
    log::engineInfo("%s", request.closedLine);
    return kOk;
}

}  // namespace

int changePinAndPuk(int slotIndex, const char* puk, const char* newPin, const char* newPuk) {
    return changeCodes({Change::PinAndPuk, "P11_ChangePinPuk():Chiusura eseguita", CKU_SO, puk, newPin, newPuk},
                       slotIndex);
}

int changePin(int slotIndex, const char* currentCode, const char* newCode, unsigned long userType) {
    return changeCodes({Change::Pin, "P11_ChangePin():Chiusura eseguita", userType, currentCode, newCode, nullptr},
                       slotIndex);
}

int initPin(int slotIndex, const char* puk, const char* newPin) {
    return changeCodes({Change::InitPin, "P11_InitPin():Chiusura eseguita", CKU_SO, puk, newPin, nullptr}, slotIndex);
}

}  // namespace halvard::token::legacy
