// The older token layer's exports (P11_): one module, one held session, the
// family's own result codes. Each argument check and code is in
// token/legacy_token.h and token/legacy_keys.h; only the C types are
// turned into the layer's here.
#include <string>

#include "core/guarded.h"
#include "halvard.h"
#include "token/legacy_keys.h"
#include "token/legacy_token.h"

namespace legacy = halvard::token::legacy;
using halvard::guarded;

extern "C" {

HALVARD_API int P11_init(const char* modulePath) {
    // If initModule throws, guarded returns kModuleFailed; otherwise initModule's own code is
    // passed through unchanged.
    return guarded(int{legacy::kModuleFailed}, [&] { return legacy::initModule(modulePath); });
}

HALVARD_API int32_t P11_bind_token(uint32_t value) {
    // The fallback is spelled int32_t{...} because guarded takes its failure value in exactly the
    // type the body returns.
    return guarded(int32_t{legacy::kUnresolved}, [&] { return legacy::bindToken(value); });
}

HALVARD_API int P11_login(const char* pin, int slotIndex) {
    return guarded(int{legacy::kLoginFailed}, [&] { return legacy::login(pin, slotIndex); });
}

HALVARD_API int P11_getSlotID(int slotIndex, unsigned long* slotId) {
    return guarded(int{legacy::kSlotListFailed}, [&] {
        // A null output pointer is rejected before the layer is called, with the same code a
        // failed slot listing gives.
        if (slotId == nullptr) return int{legacy::kSlotListFailed};
        // The slot goes through a local so that *slotId is written only when slotIdOf returns kOk;
        // on any other result, or a throw, the caller's value is left as it was.
        CK_SLOT_ID slot = 0;
        const int result = legacy::slotIdOf(slotIndex, &slot);
        if (result == legacy::kOk) *slotId = slot;
        return result;
    });
}

HALVARD_API int P11_CloseSession(void) {
    return guarded(int{legacy::kCloseFailed}, [] { return legacy::closeSession(); });
}

HALVARD_API int P11_CloseAll(void) {
    return guarded(int{legacy::kCloseFailed}, [] { return legacy::closeAll(); });
}

HALVARD_API int P11_CloseAllSession(int slotIndex) {
    return guarded(int{legacy::kCloseFailed}, [&] { return legacy::closeAllSessions(slotIndex); });
}

HALVARD_API int P11_CloseLib(void) {
    // The fallback here is kSessionStillOpen rather than kCloseFailed, so a thrown exception reads
    // the same as a refusal to close while a session is open.
    return guarded(int{legacy::kSessionStillOpen}, [] { return legacy::closeLibrary(); });
}

// Exported under the decorated name that halvard.h binds it to.
HALVARD_API int P11_ObjectExists(void* attributes, unsigned long count) {
    // true maps to 1, and false or any exception to 0, so a caller cannot tell a failure from an
    // absent object; count is forwarded as the number of CK_ATTRIBUTE entries.
    return guarded(0, [&] { return legacy::objectExists(static_cast<CK_ATTRIBUTE*>(attributes), count) ? 1 : 0; });
}

HALVARD_API int P11_PKeyExists(const char* id) {
    return guarded(0, [&] {
        // The null test short-circuits before std::string(id) is built, which would be undefined
        // for a null pointer; the whole && expression picks 1 or 0.
        return id != nullptr && legacy::objectOfClassExists(CKO_PRIVATE_KEY, std::string(id)) ? 1 : 0;
    });
}

HALVARD_API int P11_CertificateExists(const char* id) {
    return guarded(0, [&] {
        return id != nullptr && legacy::objectOfClassExists(CKO_CERTIFICATE, std::string(id)) ? 1 : 0;
    });
}

HALVARD_API int P11_DataExists(void) {
    // std::nullopt passes no identifier, so a data object of any identifier counts.
    return guarded(0, [] { return legacy::objectOfClassExists(CKO_DATA, std::nullopt) ? 1 : 0; });
}

HALVARD_API int P11_getPrivateKeyHandleByID(const char* id, unsigned long* keyHandle) {
    return guarded(int{legacy::kKeyNotFound}, [&] { return legacy::privateKeyHandle(id, keyHandle); });
}

HALVARD_API int P11_SignData(const unsigned char* data, unsigned long dataLength, unsigned char* signature,
                             unsigned long* signatureLength) {
    return guarded(int{legacy::kSignFailed},
                   [&] { return legacy::signData(data, dataLength, signature, signatureLength); });
}

HALVARD_API int P11_SignData_v2(const unsigned char* data, unsigned long dataLength, unsigned char* signature,
                                unsigned long* signatureLength, const char* id) {
    // It differs from P11_SignData only in forwarding id, which the layer uses to choose the key.
    return guarded(int{legacy::kSignFailed},
                   [&] { return legacy::signDataWithKey(data, dataLength, signature, signatureLength, id); });
}

}  // extern "C"
