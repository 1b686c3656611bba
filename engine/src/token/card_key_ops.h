// The card's side of a signature or a decryption: objects found by class and
// CKA_ID, and the private-key operation with CKM_RSA_PKCS.
#pragma once

#include <p11-kit/pkcs11.h>

#include <string>

#include "token/token_session.h"

namespace halvard::token {

// The first object of that class whose CKA_ID is keyId (its bytes, no
// terminator); CK_INVALID_HANDLE when there is none or the search fails.
CK_OBJECT_HANDLE findKeyObject(const TokenSession& session, CK_OBJECT_CLASS objectClass, const std::string& keyId);

// The private key of keyId, or CK_INVALID_HANDLE.
CK_OBJECT_HANDLE findPrivateKey(const TokenSession& session, const std::string& keyId);

// One C_SignInit + C_Sign (or C_DecryptInit + C_Decrypt) with the private
// key. output NULL asks for the length only, as PKCS#11 defines it;
// *outputLength is the room on the way in and the length on the way out.
// CKR_OPERATION_ACTIVE from the init goes on: a length query leaves the
// operation open. The key is found before the first call, since a module may
// refuse a search while an operation is open. TOLM_OK or TOLM_NOT_STARTED
// (the card failed).
int tokenSign(const TokenSession& session, CK_OBJECT_HANDLE key, const unsigned char* input, CK_ULONG inputLength,
              unsigned char* output, CK_ULONG* outputLength);
int tokenDecrypt(const TokenSession& session, CK_OBJECT_HANDLE key, const unsigned char* input,
                 CK_ULONG inputLength, unsigned char* output, CK_ULONG* outputLength);

}  // namespace halvard::token
