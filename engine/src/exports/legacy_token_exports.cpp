// The older token layer's exports (P11_): one module, one held session, the
// family's own result codes. Each argument check and code is in the layer's
// headers (token/legacy_*.h); only the C types are turned into the layer's
// here, and texts into memory the caller releases.
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "core/guarded.h"
#include "halvard.h"
#include "token/legacy_certs.h"
#include "token/legacy_key_pairs.h"
#include "token/legacy_keys.h"
#include "token/legacy_pins.h"
#include "token/legacy_request.h"
#include "token/legacy_token.h"
#include "verify/legacy_checks.h"
#include "verify/legacy_getters.h"

namespace legacy = halvard::token::legacy;
using halvard::guarded;

namespace {

// The one constant text P11_GetPubKey, P11_GetCSR, P11_CertID and
// P11_X509_Name answer on failure;
// callers never release it.
char kNoText[] = "";

// A copy the caller releases with BASE_free, or NULL.
char* allocatedCopy(const std::string& text) {
    // Copies size() + 1 bytes so the terminator that c_str() supplies comes along.
    char* copy = static_cast<char*>(malloc(text.size() + 1));
    if (copy != nullptr) memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// Never answers NULL: with no text, or when malloc fails, the shared kNoText comes back instead of
// a copy.
char* allocatedOrConstant(const std::optional<std::string>& text) {
    char* copy = text ? allocatedCopy(*text) : nullptr;
    return copy != nullptr ? copy : kNoText;
}

// The MallocTextPtr overload releases the text it is given, with no copy; an empty pointer becomes
// kNoText.
char* allocatedOrConstant(halvard::MallocTextPtr text) { return text ? text.release() : kNoText; }

}  // namespace

extern "C" {

// Each fallback is the family's own code for that export, written as int{...} so guarded gets a
// plain int like the lambda's result.
HALVARD_API int P11_init(const char* modulePath) {
    return guarded(int{legacy::kModuleFailed}, [&] { return legacy::initModule(modulePath); });
}

// The binding answers a signed 32-bit code, so its fallback is built as int32_t.
HALVARD_API int32_t P11_bind_token(uint32_t value) {
    return guarded(int32_t{legacy::kUnresolved}, [&] { return legacy::bindToken(value); });
}

HALVARD_API int P11_login(const char* pin, int slotIndex) {
    return guarded(int{legacy::kLoginFailed}, [&] { return legacy::login(pin, slotIndex); });
}

HALVARD_API int P11_getSlotID(int slotIndex, unsigned long* slotId) {
    // A null slotId fails with kSlotListFailed before any lookup.
    return guarded(int{legacy::kSlotListFailed}, [&] {
        if (slotId == nullptr) return int{legacy::kSlotListFailed};
        CK_SLOT_ID slot = 0;
        const int result = legacy::slotIdOf(slotIndex, &slot);
        // The slot is written to the caller only on kOk, so a failing lookup leaves *slotId
        // untouched.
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
    // Closing the library falls back to kSessionStillOpen, not kCloseFailed like the session
    // closes.
    return guarded(int{legacy::kSessionStillOpen}, [] { return legacy::closeLibrary(); });
}

// Exported under the decorated name that halvard.h binds it to.
HALVARD_API int P11_ObjectExists(void* attributes, unsigned long count) {
    // The bool becomes 1 or 0; 0 is also the value given to guarded, so failure and absence answer
    // alike.
    return guarded(0, [&] { return legacy::objectExists(static_cast<CK_ATTRIBUTE*>(attributes), count) ? 1 : 0; });
}

HALVARD_API int P11_PKeyExists(const char* id) {
    // A null id answers 0 without a search; otherwise the id goes as a std::string to the search
    // of private keys.
    return guarded(
        0, [&] { return id != nullptr && legacy::objectOfClassExists(CKO_PRIVATE_KEY, std::string(id)) ? 1 : 0; });
}

HALVARD_API int P11_CertificateExists(const char* id) {
    return guarded(
        0, [&] { return id != nullptr && legacy::objectOfClassExists(CKO_CERTIFICATE, std::string(id)) ? 1 : 0; });
}

HALVARD_API int P11_DataExists(void) {
    // Data objects are searched with no id at all, hence std::nullopt.
    return guarded(0, [] { return legacy::objectOfClassExists(CKO_DATA, std::nullopt) ? 1 : 0; });
}

HALVARD_API int P11_getPrivateKeyHandleByID(const char* id, unsigned long* keyHandle) {
    // The handle goes back through keyHandle; kKeyNotFound is the fallback.
    return guarded(int{legacy::kKeyNotFound}, [&] { return legacy::privateKeyHandle(id, keyHandle); });
}

HALVARD_API int P11_SignData(const unsigned char* data, unsigned long dataLength, unsigned char* signature,
                             unsigned long* signatureLength) {
    return guarded(int{legacy::kSignFailed},
                   [&] { return legacy::signData(data, dataLength, signature, signatureLength); });
}

HALVARD_API int P11_SignData_v2(const unsigned char* data, unsigned long dataLength, unsigned char* signature,
                                unsigned long* signatureLength, const char* id) {
    // Unlike P11_SignData, the key is named by id.
    return guarded(int{legacy::kSignFailed},
                   [&] { return legacy::signDataWithKey(data, dataLength, signature, signatureLength, id); });
}

HALVARD_API int P11_GenerateKey(int kind) {
    // Generation answers kKeyPairFailed, the same code as the import and the external CA pair.
    return guarded(int{legacy::kKeyPairFailed}, [&] { return legacy::generateKeyPair(kind); });
}

HALVARD_API char* P11_GenerateKey_v2(int kind, int bits) {
    // The return type is spelled out because the two branches return char* and nullptr, which
    // would deduce different types; a failure here answers NULL, not kNoText.
    return guarded(static_cast<char*>(nullptr), [&]() -> char* {
        const std::optional<std::string> id = legacy::generateSizedKeyPair(kind, bits);
        return id ? allocatedCopy(*id) : nullptr;
    });
}

HALVARD_API int P11_GenerateKey_v3(void) {
    return guarded(int{legacy::kKeyPairFailed}, [] { return legacy::generateExternalCaPair(); });
}

HALVARD_API int P11_LoadKey(int kind, const char* privateKeyPem, const char* publicKeyPem) {
    return guarded(int{legacy::kKeyPairFailed},
                   [&] { return legacy::importKeyPair(kind, privateKeyPem, publicKeyPem); });
}

HALVARD_API char* P11_GetSerial(int slotIndex) {
    // release hands the serial text to the caller; NULL when none comes back.
    return guarded(static_cast<char*>(nullptr), [&] { return legacy::tokenSerialText(slotIndex).release(); });
}

HALVARD_API char* P11_GetPubKey(const char* id) {
    // Answers the shared kNoText, not NULL, when no public key comes back.
    return guarded(kNoText, [&] { return allocatedOrConstant(legacy::publicKeyPem(id)); });
}

HALVARD_API int P11_ChangePinPuk(int slotIndex, const char*, const char* puk, const char* newPin, const char* newPuk) {
    // The current PIN is unnamed and unused: only the PUK and the two new values go to
    // changePinAndPuk.
    return guarded(int{legacy::kLoginFailed}, [&] { return legacy::changePinAndPuk(slotIndex, puk, newPin, newPuk); });
}

HALVARD_API int P11_ChangePin(int slotIndex, const char* currentPin, const char* newPin, unsigned long userType) {
    return guarded(int{legacy::kLoginFailed},
                   [&] { return legacy::changePin(slotIndex, currentPin, newPin, userType); });
}

HALVARD_API int P11_InitPin(int slotIndex, const char* puk, const char* newPin) {
    return guarded(int{legacy::kLoginFailed}, [&] { return legacy::initPin(slotIndex, puk, newPin); });
}

HALVARD_API char* P11_GetCSR(const char* id, int digestChoice, const char* givenName, const char* surname,
                             const char* organisation, const char* unit, const char* serialNumber, const char* title) {
    return guarded(kNoText, [&] {
        // Brace initialisation fills RequestSubject's members in declaration order, so this order
        // of the name parts must follow the struct's.
        const legacy::RequestSubject subject{givenName, surname, organisation, unit, serialNumber, title};
        return allocatedOrConstant(legacy::certificateRequest(id, digestChoice, subject));
    });
}

HALVARD_API int P11_LoadCert(int kind, const char* certificatePem) {
    // The three certificate loads and the three PKCS#7 loads share kCertLoadFailed.
    return guarded(int{legacy::kCertLoadFailed}, [&] { return legacy::loadCertificate(kind, certificatePem); });
}

HALVARD_API int P11_LoadCert_v2(const char* id, const char* certificatePem) {
    return guarded(int{legacy::kCertLoadFailed}, [&] { return legacy::loadCertificateById(id, certificatePem); });
}

HALVARD_API int P11_LoadCert_v3(const char* id, const char* certificatePem) {
    return guarded(int{legacy::kCertLoadFailed}, [&] { return legacy::loadExternalCaCertificate(id, certificatePem); });
}

HALVARD_API int P11_LoadData(int kind, const unsigned char* data, long length) {
    return guarded(int{legacy::kDataLoadFailed}, [&] { return legacy::loadData(kind, data, length); });
}

HALVARD_API int P11_LoadCertPkcs7(int kind, const char* pkcs7Pem) {
    return guarded(int{legacy::kCertLoadFailed}, [&] { return legacy::loadPkcs7Certificate(kind, pkcs7Pem); });
}

HALVARD_API int P11_LoadCertPkcs7_v2(const char* id, const char* pkcs7Pem) {
    return guarded(int{legacy::kCertLoadFailed}, [&] { return legacy::loadPkcs7CertificateById(id, pkcs7Pem); });
}

HALVARD_API int P11_LoadCertPkcs7_v3(const char*, const char* pkcs7Pem) {
    // The id argument is unnamed and ignored: only the PEM reaches the external CA load.
    return guarded(int{legacy::kCertLoadFailed}, [&] { return legacy::loadPkcs7ExternalCaCertificate(pkcs7Pem); });
}

HALVARD_API int P11_CertNum(int slotIndex) {
    // The count shares kUnresolved with P11_bind_token as its fallback.
    return guarded(int{legacy::kUnresolved}, [&] { return legacy::certificateCount(slotIndex); });
}

HALVARD_API char* P11_CertID(int slotIndex, int index) {
    return guarded(kNoText, [&] { return allocatedOrConstant(legacy::certificateId(slotIndex, index)); });
}

HALVARD_API char* P11_X509_Name(int slotIndex, int index) {
    return guarded(kNoText, [&] {
        // The owning X509Ptr keeps the certificate alive while its name is read; a missing
        // certificate reaches certificateName as NULL.
        const halvard::X509Ptr cert = legacy::certificateAt(slotIndex, index);
        return allocatedOrConstant(halvard::legacy::certificateName(cert.get()));
    });
}

HALVARD_API char* P11_X509_endDate(int slotIndex, int index) {
    return guarded(static_cast<char*>(nullptr), [&] {
        const halvard::X509Ptr cert = legacy::certificateAt(slotIndex, index);
        // The end date answers NULL on failure, unlike the name's kNoText.
        return halvard::legacy::certificateEndDate(cert.get()).release();
    });
}

HALVARD_API int P11_X509_verify(int slotIndex, int index) {
    return guarded(int{halvard::legacy::kLegacyError}, [&] {
        const halvard::X509Ptr cert = legacy::certificateAt(slotIndex, index);
        // Only this check tests for the certificate itself; without one it answers kLegacyError
        // directly.
        return cert ? halvard::legacy::certificateCheck(cert.get()) : int{halvard::legacy::kLegacyError};
    });
}

HALVARD_API int P11_X509_ocsp(int slotIndex, int index) {
    return guarded(int{halvard::legacy::kLegacyError}, [&] {
        const halvard::X509Ptr cert = legacy::certificateAt(slotIndex, index);
        // The export's own name goes along as a text label for the status check.
        return halvard::legacy::certificateOcspStatus(cert.get(), "P11_X509_ocsp");
    });
}

// The export takes no download choice: a download stored in the cache, the
// only way this family's cache gets a CRL.
HALVARD_API int P11_X509_crl(int slotIndex, int index) {
    return guarded(int{halvard::legacy::kLegacyError}, [&] {
        const halvard::X509Ptr cert = legacy::certificateAt(slotIndex, index);
        return halvard::legacy::certificateCrlStatus(cert.get(), halvard::verify::CrlSource::download, "P11_X509_crl");
    });
}

}  // extern "C"
