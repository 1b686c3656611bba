// The test module's plain forwarders: each checks for an injected fault, then
// calls the SoftHSM2 copy. C_GetFunctionList hands out these same functions,
// so tools that load the module (pkcs11-tool) meet the same faults.
#include "fault_module.h"

// Defines an exported C function under the Cryptoki name. intercept counts the call under the
// stringised name; once a fail directive for that name has been passed, it returns the configured
// code without forwarding. Otherwise the call goes to the same member of the SoftHSM2 copy's
// table. With "fail C_Sign 5 2", the first two C_Sign calls reach SoftHSM2 and every later one
// answers 5. Before C_Initialize and after C_Finalize the table is null, so the call answers
// CKR_CRYPTOKI_NOT_INITIALIZED, but it is still counted and can still be faulted.
#define FORWARD(name, params, args)                                                  \
    extern "C" CK_RV name params {                                                   \
        CK_RV injected;                                                              \
        if (faultmod::intercept(#name, &injected)) return injected;                  \
        CK_FUNCTION_LIST* target = faultmod::target();                               \
        return target != nullptr ? target->name args : CKR_CRYPTOKI_NOT_INITIALIZED; \
    }

// Each params list must match the Cryptoki prototype, because each function is also stored in
// functionList, and args must name those parameters in the same order. Some functions are written
// out by hand in fault_module.cpp and not here: those whose success changes what the module tracks
// or whose results it alters. They are C_Initialize, C_Finalize, C_GetTokenInfo,
// C_GetAttributeValue, C_CreateObject and the session and login calls. C_GetFunctionList is
// written out below.
FORWARD(C_GetInfo, (CK_INFO * info), (info))
FORWARD(C_GetSlotList, (unsigned char present, CK_SLOT_ID* list, CK_ULONG* count), (present, list, count))
FORWARD(C_GetSlotInfo, (CK_SLOT_ID slot, CK_SLOT_INFO* info), (slot, info))
FORWARD(C_WaitForSlotEvent, (CK_FLAGS flags, CK_SLOT_ID* slot, void* reserved), (flags, slot, reserved))
FORWARD(C_GetMechanismList, (CK_SLOT_ID slot, CK_MECHANISM_TYPE* list, CK_ULONG* count), (slot, list, count))
FORWARD(C_GetMechanismInfo, (CK_SLOT_ID slot, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO* info), (slot, type, info))
FORWARD(C_InitToken, (CK_SLOT_ID slot, unsigned char* pin, CK_ULONG pinLength, unsigned char* label),
        (slot, pin, pinLength, label))
FORWARD(C_InitPIN, (CK_SESSION_HANDLE s, unsigned char* pin, CK_ULONG pinLength), (s, pin, pinLength))
FORWARD(C_SetPIN,
        (CK_SESSION_HANDLE s, unsigned char* oldPin, CK_ULONG oldLength, unsigned char* newPin, CK_ULONG newLength),
        (s, oldPin, oldLength, newPin, newLength))
FORWARD(C_GetSessionInfo, (CK_SESSION_HANDLE s, CK_SESSION_INFO* info), (s, info))
FORWARD(C_GetOperationState, (CK_SESSION_HANDLE s, unsigned char* state, CK_ULONG* length), (s, state, length))
FORWARD(C_SetOperationState,
        (CK_SESSION_HANDLE s, unsigned char* state, CK_ULONG length, CK_OBJECT_HANDLE encryptionKey,
         CK_OBJECT_HANDLE authenticationKey),
        (s, state, length, encryptionKey, authenticationKey))
FORWARD(C_CopyObject,
        (CK_SESSION_HANDLE s, CK_OBJECT_HANDLE object, CK_ATTRIBUTE* templ, CK_ULONG count, CK_OBJECT_HANDLE* copy),
        (s, object, templ, count, copy))
FORWARD(C_DestroyObject, (CK_SESSION_HANDLE s, CK_OBJECT_HANDLE object), (s, object))
FORWARD(C_GetObjectSize, (CK_SESSION_HANDLE s, CK_OBJECT_HANDLE object, CK_ULONG* size), (s, object, size))
FORWARD(C_SetAttributeValue, (CK_SESSION_HANDLE s, CK_OBJECT_HANDLE object, CK_ATTRIBUTE* templ, CK_ULONG count),
        (s, object, templ, count))
FORWARD(C_FindObjectsInit, (CK_SESSION_HANDLE s, CK_ATTRIBUTE* templ, CK_ULONG count), (s, templ, count))
FORWARD(C_FindObjects, (CK_SESSION_HANDLE s, CK_OBJECT_HANDLE* objects, CK_ULONG max, CK_ULONG* count),
        (s, objects, max, count))
FORWARD(C_FindObjectsFinal, (CK_SESSION_HANDLE s), (s))
FORWARD(C_EncryptInit, (CK_SESSION_HANDLE s, CK_MECHANISM* mechanism, CK_OBJECT_HANDLE key), (s, mechanism, key))
FORWARD(C_Encrypt, (CK_SESSION_HANDLE s, unsigned char* in, CK_ULONG inLength, unsigned char* out, CK_ULONG* outLength),
        (s, in, inLength, out, outLength))
FORWARD(C_EncryptUpdate,
        (CK_SESSION_HANDLE s, unsigned char* in, CK_ULONG inLength, unsigned char* out, CK_ULONG* outLength),
        (s, in, inLength, out, outLength))
FORWARD(C_EncryptFinal, (CK_SESSION_HANDLE s, unsigned char* out, CK_ULONG* outLength), (s, out, outLength))
FORWARD(C_DecryptInit, (CK_SESSION_HANDLE s, CK_MECHANISM* mechanism, CK_OBJECT_HANDLE key), (s, mechanism, key))
FORWARD(C_Decrypt, (CK_SESSION_HANDLE s, unsigned char* in, CK_ULONG inLength, unsigned char* out, CK_ULONG* outLength),
        (s, in, inLength, out, outLength))
FORWARD(C_DecryptUpdate,
        (CK_SESSION_HANDLE s, unsigned char* in, CK_ULONG inLength, unsigned char* out, CK_ULONG* outLength),
        (s, in, inLength, out, outLength))
FORWARD(C_DecryptFinal, (CK_SESSION_HANDLE s, unsigned char* out, CK_ULONG* outLength), (s, out, outLength))
FORWARD(C_DigestInit, (CK_SESSION_HANDLE s, CK_MECHANISM* mechanism), (s, mechanism))
FORWARD(C_Digest, (CK_SESSION_HANDLE s, unsigned char* in, CK_ULONG inLength, unsigned char* out, CK_ULONG* outLength),
        (s, in, inLength, out, outLength))
FORWARD(C_DigestUpdate, (CK_SESSION_HANDLE s, unsigned char* in, CK_ULONG inLength), (s, in, inLength))
FORWARD(C_DigestKey, (CK_SESSION_HANDLE s, CK_OBJECT_HANDLE key), (s, key))
FORWARD(C_DigestFinal, (CK_SESSION_HANDLE s, unsigned char* out, CK_ULONG* outLength), (s, out, outLength))
FORWARD(C_SignInit, (CK_SESSION_HANDLE s, CK_MECHANISM* mechanism, CK_OBJECT_HANDLE key), (s, mechanism, key))
FORWARD(C_Sign, (CK_SESSION_HANDLE s, unsigned char* in, CK_ULONG inLength, unsigned char* out, CK_ULONG* outLength),
        (s, in, inLength, out, outLength))
FORWARD(C_SignUpdate, (CK_SESSION_HANDLE s, unsigned char* in, CK_ULONG inLength), (s, in, inLength))
FORWARD(C_SignFinal, (CK_SESSION_HANDLE s, unsigned char* out, CK_ULONG* outLength), (s, out, outLength))
FORWARD(C_SignRecoverInit, (CK_SESSION_HANDLE s, CK_MECHANISM* mechanism, CK_OBJECT_HANDLE key), (s, mechanism, key))
FORWARD(C_SignRecover,
        (CK_SESSION_HANDLE s, unsigned char* in, CK_ULONG inLength, unsigned char* out, CK_ULONG* outLength),
        (s, in, inLength, out, outLength))
FORWARD(C_VerifyInit, (CK_SESSION_HANDLE s, CK_MECHANISM* mechanism, CK_OBJECT_HANDLE key), (s, mechanism, key))
FORWARD(C_Verify, (CK_SESSION_HANDLE s, unsigned char* in, CK_ULONG inLength, unsigned char* sig, CK_ULONG sigLength),
        (s, in, inLength, sig, sigLength))
FORWARD(C_VerifyUpdate, (CK_SESSION_HANDLE s, unsigned char* in, CK_ULONG inLength), (s, in, inLength))
FORWARD(C_VerifyFinal, (CK_SESSION_HANDLE s, unsigned char* sig, CK_ULONG sigLength), (s, sig, sigLength))
FORWARD(C_VerifyRecoverInit, (CK_SESSION_HANDLE s, CK_MECHANISM* mechanism, CK_OBJECT_HANDLE key), (s, mechanism, key))
FORWARD(C_VerifyRecover,
        (CK_SESSION_HANDLE s, unsigned char* sig, CK_ULONG sigLength, unsigned char* out, CK_ULONG* outLength),
        (s, sig, sigLength, out, outLength))
FORWARD(C_DigestEncryptUpdate,
        (CK_SESSION_HANDLE s, unsigned char* in, CK_ULONG inLength, unsigned char* out, CK_ULONG* outLength),
        (s, in, inLength, out, outLength))
FORWARD(C_DecryptDigestUpdate,
        (CK_SESSION_HANDLE s, unsigned char* in, CK_ULONG inLength, unsigned char* out, CK_ULONG* outLength),
        (s, in, inLength, out, outLength))
FORWARD(C_SignEncryptUpdate,
        (CK_SESSION_HANDLE s, unsigned char* in, CK_ULONG inLength, unsigned char* out, CK_ULONG* outLength),
        (s, in, inLength, out, outLength))
FORWARD(C_DecryptVerifyUpdate,
        (CK_SESSION_HANDLE s, unsigned char* in, CK_ULONG inLength, unsigned char* out, CK_ULONG* outLength),
        (s, in, inLength, out, outLength))
FORWARD(C_GenerateKey,
        (CK_SESSION_HANDLE s, CK_MECHANISM* mechanism, CK_ATTRIBUTE* templ, CK_ULONG count, CK_OBJECT_HANDLE* key),
        (s, mechanism, templ, count, key))
FORWARD(C_GenerateKeyPair,
        (CK_SESSION_HANDLE s, CK_MECHANISM* mechanism, CK_ATTRIBUTE* publicTemplate, CK_ULONG publicCount,
         CK_ATTRIBUTE* privateTemplate, CK_ULONG privateCount, CK_OBJECT_HANDLE* publicKey,
         CK_OBJECT_HANDLE* privateKey),
        (s, mechanism, publicTemplate, publicCount, privateTemplate, privateCount, publicKey, privateKey))
FORWARD(C_WrapKey,
        (CK_SESSION_HANDLE s, CK_MECHANISM* mechanism, CK_OBJECT_HANDLE wrappingKey, CK_OBJECT_HANDLE key,
         unsigned char* wrapped, CK_ULONG* wrappedLength),
        (s, mechanism, wrappingKey, key, wrapped, wrappedLength))
FORWARD(C_UnwrapKey,
        (CK_SESSION_HANDLE s, CK_MECHANISM* mechanism, CK_OBJECT_HANDLE unwrappingKey, unsigned char* wrapped,
         CK_ULONG wrappedLength, CK_ATTRIBUTE* templ, CK_ULONG count, CK_OBJECT_HANDLE* key),
        (s, mechanism, unwrappingKey, wrapped, wrappedLength, templ, count, key))
FORWARD(C_DeriveKey,
        (CK_SESSION_HANDLE s, CK_MECHANISM* mechanism, CK_OBJECT_HANDLE baseKey, CK_ATTRIBUTE* templ, CK_ULONG count,
         CK_OBJECT_HANDLE* key),
        (s, mechanism, baseKey, templ, count, key))
FORWARD(C_SeedRandom, (CK_SESSION_HANDLE s, unsigned char* seed, CK_ULONG length), (s, seed, length))
FORWARD(C_GenerateRandom, (CK_SESSION_HANDLE s, unsigned char* out, CK_ULONG length), (s, out, length))
FORWARD(C_GetFunctionStatus, (CK_SESSION_HANDLE s), (s))
FORWARD(C_CancelFunction, (CK_SESSION_HANDLE s), (s))

namespace {

// The table that C_GetFunctionList hands out, claiming Cryptoki version 2.40. It is initialised by
// position, so its entries must stay in the member order of CK_FUNCTION_LIST; a swapped pair would
// send callers into the wrong function with the wrong arguments. It mixes these forwarders with
// the tracked functions of fault_module.cpp, so a caller going through the table is counted,
// faulted and tracked just like one calling the exported symbols. C_EXT_Bind and the ostrova_fault
// functions are not in it and are reached only by symbol lookup.
CK_FUNCTION_LIST functionList = {
    {2, 40},
    C_Initialize,
    C_Finalize,
    C_GetInfo,
    C_GetFunctionList,
    C_GetSlotList,
    C_GetSlotInfo,
    C_GetTokenInfo,
    C_GetMechanismList,
    C_GetMechanismInfo,
    C_InitToken,
    C_InitPIN,
    C_SetPIN,
    C_OpenSession,
    C_CloseSession,
    C_CloseAllSessions,
    C_GetSessionInfo,
    C_GetOperationState,
    C_SetOperationState,
    C_Login,
    C_Logout,
    C_CreateObject,
    C_CopyObject,
    C_DestroyObject,
    C_GetObjectSize,
    C_GetAttributeValue,
    C_SetAttributeValue,
    C_FindObjectsInit,
    C_FindObjects,
    C_FindObjectsFinal,
    C_EncryptInit,
    C_Encrypt,
    C_EncryptUpdate,
    C_EncryptFinal,
    C_DecryptInit,
    C_Decrypt,
    C_DecryptUpdate,
    C_DecryptFinal,
    C_DigestInit,
    C_Digest,
    C_DigestUpdate,
    C_DigestKey,
    C_DigestFinal,
    C_SignInit,
    C_Sign,
    C_SignUpdate,
    C_SignFinal,
    C_SignRecoverInit,
    C_SignRecover,
    C_VerifyInit,
    C_Verify,
    C_VerifyUpdate,
    C_VerifyFinal,
    C_VerifyRecoverInit,
    C_VerifyRecover,
    C_DigestEncryptUpdate,
    C_DecryptDigestUpdate,
    C_SignEncryptUpdate,
    C_DecryptVerifyUpdate,
    C_GenerateKey,
    C_GenerateKeyPair,
    C_WrapKey,
    C_UnwrapKey,
    C_DeriveKey,
    C_SeedRandom,
    C_GenerateRandom,
    C_GetFunctionStatus,
    C_CancelFunction,
    C_WaitForSlotEvent,
};

}  // namespace

// Answers without calling intercept, so it is neither counted nor affected by a fail directive. It
// works before C_Initialize, so a caller can fetch the table first and call C_Initialize through
// it. The table is static storage that lives as long as the module stays mapped, and callers must
// not free it.
extern "C" CK_RV C_GetFunctionList(CK_FUNCTION_LIST** list) {
    // A null out pointer answers CKR_ARGUMENTS_BAD and writes nothing.
    if (list == nullptr) return CKR_ARGUMENTS_BAD;
    *list = &functionList;
    // Every call hands out the same table, shared by every caller in the process.
    return CKR_OK;
}
