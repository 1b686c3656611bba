#include "token/token_session.h"

namespace halvard::token {

TokenSession::TokenSession(const TOLM_MODULE& module, CK_SLOT_ID slot) : module_(module) {
    if (module.C_OpenSession == nullptr || module.C_CloseSession == nullptr) return;
    openResult_ = module.C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &handle_);
    open_ = openResult_ == CKR_OK;
}

CK_RV TokenSession::login(CK_USER_TYPE user, const Secret& code) {
    if (!open_) return CKR_SESSION_HANDLE_INVALID;
    if (loggedIn_) return CKR_USER_ALREADY_LOGGED_IN;
    // A login that could not be ended again is never made.
    if (module_.C_Login == nullptr || module_.C_Logout == nullptr) return CKR_FUNCTION_NOT_SUPPORTED;
    // The module takes a non-const pointer; the bytes are our own wiped copy.
    CK_RV rv = module_.C_Login(handle_, user, const_cast<unsigned char*>(code.data()), code.size());
    loggedIn_ = rv == CKR_OK;
    return rv;
}

CK_RV TokenSession::logout() {
    if (!loggedIn_) return CKR_OK;
    loggedIn_ = false;
    // When it fails, closing the slot's last session still ends the login.
    return module_.C_Logout(handle_);
}

CK_RV TokenSession::close() {
    if (!open_) return CKR_OK;
    logout();
    open_ = false;
    return module_.C_CloseSession(handle_);
}

}  // namespace halvard::token
