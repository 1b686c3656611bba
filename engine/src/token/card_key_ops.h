// The card's side of a signature or a decryption: objects found by class and
// CKA_ID, and the private-key operation with CKM_RSA_PKCS, with the login of
// its own that a key asks for when it wants the PIN at every use
// (CKA_ALWAYS_AUTHENTICATE, common on qualified-signature cards).
#pragma once

#include <p11-kit/pkcs11.h>

#include <string>

#include "common/secret.h"
#include "token/token_objects.h"
#include "token/token_session.h"

namespace halvard::token {

// The search for the objects of that class whose CKA_ID is keyId (its
// bytes, no terminator), for at most one handle.
Search findKeyObject(const SessionRef& session, CK_OBJECT_CLASS objectClass, const std::string& keyId);

// The first private key of keyId, or CK_INVALID_HANDLE.
CK_OBJECT_HANDLE findPrivateKey(const SessionRef& session, const std::string& keyId);

// The module's answers to the steps of a private-key operation; a step not
// taken keeps CKR_FUNCTION_NOT_SUPPORTED (the context login: CKR_OK, as for
// a key that asks for none). A run that reports more bytes than the room it
// was given counts as CKR_GENERAL_ERROR.
struct OperationAnswers {
    CK_RV init = CKR_FUNCTION_NOT_SUPPORTED;
    CK_RV contextLogin = CKR_OK;
    CK_RV run = CKR_FUNCTION_NOT_SUPPORTED;
    bool ok() const { return run == CKR_OK; }
    // The key wanted its own login and the card refused the PIN. A module
    // without that user type (CKR_USER_TYPE_INVALID) refused nothing.
    bool loginRefused() const { return contextLogin != CKR_OK && contextLogin != CKR_USER_TYPE_INVALID; }
};

// Whether the key wants the PIN at every use (CKA_ALWAYS_AUTHENTICATE true);
// false when the module does not say.
bool alwaysAuthenticates(const SessionRef& session, CK_OBJECT_HANDLE key);

// What an init answered CKR_OPERATION_ACTIVE means to the caller. Resume: the
// session is the caller's own, so an open operation is its own (a length
// query some modules leave open), and the run completes it. Refuse: the operation may be anyone's (a session
// held across calls), so the run is not made.
enum class OpenOperation { Resume, Refuse };

// One C_SignInit + C_Sign (or C_DecryptInit + C_Decrypt) with the private
// key. output NULL asks for the length only, as PKCS#11 defines it, and
// leaves the operation open; *outputLength is the room on the way in and the
// length on the way out. The key is found before the first call, since a
// module may refuse a search while an operation is open.
//
// pin: when given and the key wants the PIN at every use, C_Login as
// CKU_CONTEXT_SPECIFIC between the init and the run. A refused login ends
// the operation (the run is made into a scratch area, which the module
// refuses) so the session can start another.
OperationAnswers tokenSign(const SessionRef& session, CK_OBJECT_HANDLE key, const unsigned char* input,
                           CK_ULONG inputLength, unsigned char* output, CK_ULONG* outputLength, OpenOperation open,
                           const Secret* pin = nullptr);
OperationAnswers tokenDecrypt(const SessionRef& session, CK_OBJECT_HANDLE key, const unsigned char* input,
                              CK_ULONG inputLength, unsigned char* output, CK_ULONG* outputLength,
                              const Secret* pin = nullptr);

}  // namespace halvard::token
