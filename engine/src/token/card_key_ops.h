// The card's side of a signature or a decryption: objects found by class and
// CKA_ID, and the private-key operation with CKM_RSA_PKCS.
#pragma once

#include <p11-kit/pkcs11.h>

#include <string>

#include "token/token_objects.h"
#include "token/token_session.h"

namespace halvard::token {

// The search for the objects of that class whose CKA_ID is keyId (its
// bytes, no terminator), for at most one handle.
Search findKeyObject(const SessionRef& session, CK_OBJECT_CLASS objectClass, const std::string& keyId);

// The first private key of keyId, or CK_INVALID_HANDLE.
CK_OBJECT_HANDLE findPrivateKey(const SessionRef& session, const std::string& keyId);

// The module's answers to the two steps of a private-key operation; a step
// not taken keeps CKR_FUNCTION_NOT_SUPPORTED. A run that reports more bytes
// than the room it was given counts as CKR_GENERAL_ERROR.
struct OperationAnswers {
    CK_RV init = CKR_FUNCTION_NOT_SUPPORTED;
    CK_RV run = CKR_FUNCTION_NOT_SUPPORTED;
    bool ok() const { return run == CKR_OK; }
};

// What an init answered CKR_OPERATION_ACTIVE means to the caller. Resume: the
// open operation is the caller's own length query in a session of its own,
// and the run completes it. Refuse: the operation may be anyone's (a session
// held across calls), so the run is not made.
enum class OpenOperation { Resume, Refuse };

// One C_SignInit + C_Sign (or C_DecryptInit + C_Decrypt) with the private
// key. output NULL asks for the length only, as PKCS#11 defines it, and
// leaves the operation open; *outputLength is the room on the way in and the
// length on the way out. The key is found before the first call, since a
// module may refuse a search while an operation is open.
OperationAnswers tokenSign(const SessionRef& session, CK_OBJECT_HANDLE key, const unsigned char* input,
                           CK_ULONG inputLength, unsigned char* output, CK_ULONG* outputLength, OpenOperation open);
OperationAnswers tokenDecrypt(const SessionRef& session, CK_OBJECT_HANDLE key, const unsigned char* input,
                              CK_ULONG inputLength, unsigned char* output, CK_ULONG* outputLength);

}  // namespace halvard::token
