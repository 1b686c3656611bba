#include "token/token_session.h"

namespace halvard::token {

TokenSession::TokenSession(EntryPoints calls, CK_SLOT_ID slot) : SessionRef(calls, CK_INVALID_HANDLE, false) {
    CK_C_OpenSession open = calls_.openSession();
    if (open == nullptr || calls_.closeSession() == nullptr) return;
    openResult_ = open(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &handle_);
    open_ = openResult_ == CKR_OK;
}

CK_RV TokenSession::login(CK_USER_TYPE user, const Secret& code) {
    if (!open_) return CKR_SESSION_HANDLE_INVALID;
    if (loggedIn_) return CKR_USER_ALREADY_LOGGED_IN;
    CK_C_Login login = calls_.login();
    // A login that could not be ended again is never made.
    if (login == nullptr || calls_.logout() == nullptr) return CKR_FUNCTION_NOT_SUPPORTED;
    // The module takes a non-const pointer; the bytes are our own wiped copy.
    CK_RV rv = login(handle_, user, const_cast<unsigned char*>(code.data()), code.size());
    loggedIn_ = rv == CKR_OK;
    return rv;
}

CK_RV TokenSession::logout() {
    if (!loggedIn_) return CKR_OK;
    loggedIn_ = false;
    CK_C_Logout logout = calls_.logout();
    // When it fails, closing the slot's last session still ends the login.
    return logout != nullptr ? logout(handle_) : CKR_FUNCTION_NOT_SUPPORTED;
}

CK_RV TokenSession::close() {
    if (!open_) return CKR_OK;
    logout();
    open_ = false;
    CK_C_CloseSession closeSession = calls_.closeSession();
    return closeSession != nullptr ? closeSession(handle_) : CKR_FUNCTION_NOT_SUPPORTED;
}

}  // namespace halvard::token
