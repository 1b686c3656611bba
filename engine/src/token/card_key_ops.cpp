// Private-key operations on the card. The module is outside code: the
// lengths it reports are checked against the room it was given.
#include "token/card_key_ops.h"

#include <vector>

#include "halvard.h"
#include "token/token_objects.h"

namespace halvard::token {
namespace {

struct Operation {
    CK_C_SignInit init;  // C_DecryptInit has the same form
    CK_C_Sign run;       // and so has C_Decrypt
};

int runOperation(const TokenSession& session, const Operation& operation, CK_OBJECT_HANDLE key,
                 const unsigned char* input, CK_ULONG inputLength, unsigned char* output, CK_ULONG* outputLength) {
    if (!session.isOpen() || operation.init == nullptr || operation.run == nullptr || key == CK_INVALID_HANDLE)
        return TOLM_NOT_STARTED;
    CK_MECHANISM mechanism = {CKM_RSA_PKCS, nullptr, 0};
    CK_RV rv = operation.init(session.handle(), &mechanism, key);
    if (rv != CKR_OK && rv != CKR_OPERATION_ACTIVE) return TOLM_NOT_STARTED;
    const CK_ULONG room = *outputLength;
    // The module takes a non-const pointer; it only reads the input.
    rv = operation.run(session.handle(), const_cast<unsigned char*>(input), inputLength, output, outputLength);
    if (rv != CKR_OK) return TOLM_NOT_STARTED;
    if (output != nullptr && *outputLength > room) return TOLM_NOT_STARTED;
    return TOLM_OK;
}

}  // namespace

CK_OBJECT_HANDLE findKeyObject(const TokenSession& session, CK_OBJECT_CLASS objectClass, const std::string& keyId) {
    CK_ATTRIBUTE pattern[] = {
        {CKA_CLASS, &objectClass, sizeof objectClass},
        {CKA_ID, const_cast<char*>(keyId.data()), keyId.size()},
    };
    std::vector<CK_OBJECT_HANDLE> found;
    if (!findObjects(session, pattern, 2, 1, &found) || found.empty()) return CK_INVALID_HANDLE;
    return found.front();
}

CK_OBJECT_HANDLE findPrivateKey(const TokenSession& session, const std::string& keyId) {
    return findKeyObject(session, CKO_PRIVATE_KEY, keyId);
}

int tokenSign(const TokenSession& session, CK_OBJECT_HANDLE key, const unsigned char* input, CK_ULONG inputLength,
              unsigned char* output, CK_ULONG* outputLength) {
    const TOLM_MODULE& module = session.module();
    return runOperation(session, {module.C_SignInit, module.C_Sign}, key, input, inputLength, output, outputLength);
}

int tokenDecrypt(const TokenSession& session, CK_OBJECT_HANDLE key, const unsigned char* input,
                 CK_ULONG inputLength, unsigned char* output, CK_ULONG* outputLength) {
    const TOLM_MODULE& module = session.module();
    return runOperation(session, {module.C_DecryptInit, module.C_Decrypt}, key, input, inputLength, output,
                        outputLength);
}

}  // namespace halvard::token
