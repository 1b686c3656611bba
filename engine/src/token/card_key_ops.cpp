// Private-key operations on the card. The module is outside code: the
// lengths it reports are checked against the room it was given.
#include "token/card_key_ops.h"

#include <vector>

namespace halvard::token {
namespace {

struct Operation {
    CK_C_SignInit init;  // C_DecryptInit has the same form
    CK_C_Sign run;       // and so has C_Decrypt
};

OperationAnswers runOperation(const SessionRef& session, const Operation& operation, CK_OBJECT_HANDLE key,
                              const unsigned char* input, CK_ULONG inputLength, unsigned char* output,
                              CK_ULONG* outputLength, OpenOperation open) {
    OperationAnswers answers;
    // An operation that could not be run to its end is never started.
    if (!session.isOpen() || operation.init == nullptr || operation.run == nullptr || key == CK_INVALID_HANDLE)
        return answers;
    CK_MECHANISM mechanism = {CKM_RSA_PKCS, nullptr, 0};
    answers.init = operation.init(session.handle(), &mechanism, key);
    const bool resume = answers.init == CKR_OPERATION_ACTIVE && open == OpenOperation::Resume;
    if (answers.init != CKR_OK && !resume) return answers;
    const CK_ULONG room = *outputLength;
    // The module takes a non-const pointer; it only reads the input.
    answers.run = operation.run(session.handle(), const_cast<unsigned char*>(input), inputLength, output, outputLength);
    if (answers.run == CKR_OK && output != nullptr && *outputLength > room) answers.run = CKR_GENERAL_ERROR;
    return answers;
}

}  // namespace

Search findKeyObject(const SessionRef& session, CK_OBJECT_CLASS objectClass, const std::string& keyId) {
    CK_ATTRIBUTE pattern[] = {
        {CKA_CLASS, &objectClass, sizeof objectClass},
        {CKA_ID, const_cast<char*>(keyId.data()), keyId.size()},
    };
    return findObjects(session, pattern, 2, 1);
}

CK_OBJECT_HANDLE findPrivateKey(const SessionRef& session, const std::string& keyId) {
    return findKeyObject(session, CKO_PRIVATE_KEY, keyId).first();
}

OperationAnswers tokenSign(const SessionRef& session, CK_OBJECT_HANDLE key, const unsigned char* input,
                           CK_ULONG inputLength, unsigned char* output, CK_ULONG* outputLength, OpenOperation open) {
    const EntryPoints& calls = session.calls();
    return runOperation(session, {calls.signInit(), calls.sign()}, key, input, inputLength, output, outputLength, open);
}

OperationAnswers tokenDecrypt(const SessionRef& session, CK_OBJECT_HANDLE key, const unsigned char* input,
                              CK_ULONG inputLength, unsigned char* output, CK_ULONG* outputLength) {
    const EntryPoints& calls = session.calls();
    return runOperation(session, {calls.decryptInit(), calls.decrypt()}, key, input, inputLength, output, outputLength,
                        OpenOperation::Resume);
}

}  // namespace halvard::token
