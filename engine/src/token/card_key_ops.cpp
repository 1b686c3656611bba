// Private-key operations on the card. The module is outside code: the
// lengths it reports are checked against the room it was given.
#include "token/card_key_ops.h"

#include <openssl/crypto.h>

#include <vector>

namespace halvard::token {
namespace {

// Room for the block of any RSA key a card holds (64 kbit).
constexpr CK_ULONG kOperationScratch = 8 * 1024;

struct Operation {
    CK_C_SignInit init;  // C_DecryptInit has the same form
    CK_C_Sign run;       // and so has C_Decrypt
};

CK_RV contextLogin(const SessionRef& session, const Secret& pin) {
    CK_C_Login login = session.calls().login();
    if (login == nullptr) return CKR_FUNCTION_NOT_SUPPORTED;
    // The module takes a non-const pointer; the bytes are our own wiped copy.
    return login(session.handle(), CKU_CONTEXT_SPECIFIC, const_cast<unsigned char*>(pin.data()), pin.size());
}

// Ends an operation that is not to be run: PKCS#11 ends it with any run
// that fails, and without the login the module refuses this one.
void abandonOperation(const SessionRef& session, const Operation& operation, const unsigned char* input,
                      CK_ULONG inputLength) {
    std::vector<unsigned char> scratch(kOperationScratch);
    CK_ULONG room = kOperationScratch;
    operation.run(session.handle(), const_cast<unsigned char*>(input), inputLength, scratch.data(), &room);
    OPENSSL_cleanse(scratch.data(), scratch.size());
}

OperationAnswers runOperation(const SessionRef& session, const Operation& operation, CK_OBJECT_HANDLE key,
                              const unsigned char* input, CK_ULONG inputLength, unsigned char* output,
                              CK_ULONG* outputLength, OpenOperation open, const Secret* pin) {
    OperationAnswers answers;
    // An operation that could not be run to its end is never started.
    if (!session.isOpen() || operation.init == nullptr || operation.run == nullptr || key == CK_INVALID_HANDLE)
        return answers;
    CK_MECHANISM mechanism = {CKM_RSA_PKCS, nullptr, 0};
    answers.init = operation.init(session.handle(), &mechanism, key);
    const bool resume = answers.init == CKR_OPERATION_ACTIVE && open == OpenOperation::Resume;
    if (answers.init != CKR_OK && !resume) return answers;
    if (pin != nullptr && alwaysAuthenticates(session, key)) {
        answers.contextLogin = contextLogin(session, *pin);
        if (answers.loginRefused()) {
            abandonOperation(session, operation, input, inputLength);
            return answers;
        }
    }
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

bool alwaysAuthenticates(const SessionRef& session, CK_OBJECT_HANDLE key) {
    std::string value;
    // CK_BBOOL is one byte; any other length is a module that does not say.
    return readAttribute(session, key, CKA_ALWAYS_AUTHENTICATE, &value) && value.size() == sizeof(CK_BBOOL) &&
           value[0] != CK_FALSE;
}

OperationAnswers tokenSign(const SessionRef& session, CK_OBJECT_HANDLE key, const unsigned char* input,
                           CK_ULONG inputLength, unsigned char* output, CK_ULONG* outputLength, OpenOperation open,
                           const Secret* pin) {
    const EntryPoints& calls = session.calls();
    return runOperation(session, {calls.signInit(), calls.sign()}, key, input, inputLength, output, outputLength, open,
                        pin);
}

OperationAnswers tokenDecrypt(const SessionRef& session, CK_OBJECT_HANDLE key, const unsigned char* input,
                              CK_ULONG inputLength, unsigned char* output, CK_ULONG* outputLength, const Secret* pin) {
    const EntryPoints& calls = session.calls();
    return runOperation(session, {calls.decryptInit(), calls.decrypt()}, key, input, inputLength, output, outputLength,
                        OpenOperation::Resume, pin);
}

}  // namespace halvard::token
