// PKCS#11 sessions as card operations use them.
//
// SessionRef names an open session and where its module's functions come
// from, without owning it: the object searches, attribute reads and key
// operations take one, whether the session belongs to a scope below or is
// the one the older token layer holds across calls.
//
// TokenSession is one session and the login made in it, held for a scope:
// whatever path a card operation takes, the login it made is ended and the
// session it opened is closed (real cards allow few sessions, and a login
// left behind would let the next caller act without a PIN). Every card
// operation of the engine (listing, login check, PINs, signing, decryption)
// goes through it.
#pragma once

#include <p11-kit/pkcs11.h>

#include "common/secret.h"
#include "core/token_module.h"
#include "token/entry_points.h"

namespace halvard::token {

class SessionRef {
public:
    SessionRef(EntryPoints calls, CK_SESSION_HANDLE handle, bool open) : calls_(calls), handle_(handle), open_(open) {}

    bool isOpen() const { return open_; }
    const EntryPoints& calls() const { return calls_; }
    CK_SESSION_HANDLE handle() const { return handle_; }

protected:
    EntryPoints calls_;
    CK_SESSION_HANDLE handle_;
    bool open_;
};

class TokenSession : public SessionRef {
public:
    // C_OpenSession on slot with CKF_SERIAL_SESSION | CKF_RW_SESSION and no
    // callback. A module that cannot close sessions again (no
    // C_CloseSession) is never asked to open one.
    TokenSession(EntryPoints calls, CK_SLOT_ID slot);
    TokenSession(const TOLM_MODULE& module, CK_SLOT_ID slot) : TokenSession(EntryPoints(module), slot) {}
    ~TokenSession() { close(); }
    TokenSession(const TokenSession&) = delete;
    TokenSession& operator=(const TokenSession&) = delete;

    // The module's answer to the open (CKR_FUNCTION_NOT_SUPPORTED for a
    // module without the entry points).
    CK_RV openResult() const { return openResult_; }

    // C_Login with the code (without terminator). Only an answer of CKR_OK is
    // a login of this scope, ended by logout() or close(); any other answer,
    // CKR_USER_ALREADY_LOGGED_IN included, is someone else's login or none,
    // and C_Logout would end it for every session of the process.
    CK_RV login(CK_USER_TYPE user, const Secret& code);
    // Ends this scope's own login; CKR_OK when there is none.
    CK_RV logout();
    // logout(), then C_CloseSession; the answer of the close (CKR_OK when no
    // session is open). The session counts as closed whatever the answer:
    // its handle is not used again.
    CK_RV close();

private:
    CK_RV openResult_ = CKR_FUNCTION_NOT_SUPPORTED;
    bool loggedIn_ = false;
};

}  // namespace halvard::token
