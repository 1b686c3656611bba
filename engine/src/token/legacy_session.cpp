// The session the older token layer holds across calls: opened and logged in
// by P11_login, ended by one of the closes. Whatever a close answers, the
// layer holds no session afterwards, and no close leaves a session of the
// layer open on the module: a logged-in session nobody can reach again
// would turn every later login on that token into a failure.
#include "common/secret.h"
#include "log/log.h"
#include "token/attribute_template.h"
#include "token/legacy_token.h"

namespace halvard::token::legacy {
namespace {

// The layer holds no session from here on, and no PIN.
void releaseSession(P11State& state) {
    state.session.reset();
    state.pin.reset();
}

// Closes the session the layer held; the module's answer.
CK_RV closeHandle(CK_SESSION_HANDLE session) {
    CK_C_CloseSession close = moduleCalls().closeSession();
    return close != nullptr ? close(session) : CKR_FUNCTION_NOT_SUPPORTED;
}

}  // namespace

int login(const char* pin, int slotIndex) {
    P11State& state = p11State();
    if (!state.initialised()) return kNotInitialised;
    if (state.session) return kSessionAlreadyOpen;
    if (pin == nullptr) return kLoginFailed;
    const Secret code(pin);
    CK_SLOT_ID slot = 0;
    if (slotIdOf(slotIndex, &slot) != kOk) return kUnresolved;

    const EntryPoints calls = moduleCalls();
    auto slotInfo = calls.byName<CK_C_GetSlotInfo>("C_GetSlotInfo");
    CK_SLOT_INFO info;
    if (slotInfo == nullptr || slotInfo(slot, &info) != CKR_OK) return kLoginFailed;
    CK_C_OpenSession open = calls.openSession();
    // A session that could not be closed again is never opened.
    if (open == nullptr || calls.closeSession() == nullptr) return kLoginFailed;
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    if (open(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session) != CKR_OK) return kLoginFailed;
    // Held from here on, logged in or not: a later P11_login answers 1 until
    // a close releases it.
    state.session = session;
    state.sessionSlot = slot;
    CK_C_Login logIn = calls.login();
    // The module takes a non-const pointer; the bytes are our own wiped copy.
    if (logIn == nullptr || logIn(session, CKU_USER, const_cast<unsigned char*>(code.data()), code.size()) != CKR_OK)
        return kLoginFailed;
    state.pin = code;
    log::engineInfo("Login effettuato");
    return kOk;
}

int closeSession() {
    P11State& state = p11State();
    if (!state.session) return kOk;
    const CK_SESSION_HANDLE session = *state.session;
    releaseSession(state);
    if (closeHandle(session) != CKR_OK) return kCloseFailed;
    log::engineInfo("Chiusura eseguita");
    return kOk;
}

int closeAll() {
    P11State& state = p11State();
    // The logout of no session fails; the module is not handed a made-up handle.
    if (!state.session) return kLogoutFailed;
    const CK_SESSION_HANDLE session = *state.session;
    releaseSession(state);
    CK_C_Logout logout = moduleCalls().logout();
    const bool loggedOut = logout != nullptr && logout(session) == CKR_OK;
    // Closed even when the logout failed: the session was the layer's only
    // one on the slot, so closing it ends its login too.
    const CK_RV closed = closeHandle(session);
    if (!loggedOut) return kLogoutFailed;
    if (closed != CKR_OK) return kCloseFailed;
    log::engineInfo("Chiusura eseguita");
    return kOk;
}

int closeAllSessions(int slotIndex) {
    P11State& state = p11State();
    CK_SLOT_ID slot = 0;
    if (slotIdOf(slotIndex, &slot) != kOk) return kUnresolved;
    auto closeAllOf = moduleCalls().byName<CK_C_CloseAllSessions>("C_CloseAllSessions");
    const CK_RV rv = closeAllOf != nullptr ? closeAllOf(slot) : CKR_FUNCTION_NOT_SUPPORTED;
    log::engineInfo("Ritorno Chiusura sessioni %d", static_cast<int>(rv));
    int result = rv == CKR_OK ? kOk : kCloseFailed;
    if (state.session) {
        const CK_SESSION_HANDLE session = *state.session;
        releaseSession(state);
        // The held session on another slot, or one the module did not close.
        if ((state.sessionSlot != slot || rv != CKR_OK) && closeHandle(session) != CKR_OK) result = kCloseFailed;
    }
    return result;
}

CK_RV createObject(const SessionRef& session, AttributeTemplate& pattern) {
    auto create = session.calls().byName<CK_C_CreateObject>("C_CreateObject");
    if (create == nullptr) return CKR_FUNCTION_NOT_SUPPORTED;
    CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
    return create(session.handle(), pattern.data(), pattern.count(), &object);
}

int refusePassPhrase(char*, int, int, void*) { return -1; }

}  // namespace halvard::token::legacy
