// The older token layer's key kinds and identifiers, its existence tests,
// the free-index rule, private key lookup and raw signing, all on the
// session the layer holds (legacy_token.h).
#pragma once

#include <p11-kit/pkcs11.h>

#include <optional>
#include <string>

namespace halvard::token::legacy {

// A key's identifier (CKA_ID) and the labels key generation gives its halves.
struct KeyNames {
    std::string identifier;
    std::string publicLabel;
    std::string privateLabel;
};

// Keys of one kind have one-digit indices.
constexpr int kKeyIndices = 10;

// Kind 0 "DS%d", 1 "AUTH%d", 2 "CNS%d" (labels the same), 3 "FP11%d"; none
// for any other kind or an index outside 0 to 9.
std::optional<KeyNames> keyNamesOf(int kind, int index);

// The identifier and label of the external CA's key and certificate.
extern const std::string kExternalCaId;  // the nine bytes 01 .. 09
constexpr const char* kExternalCaLabel = "External CA";

// P11_ObjectExists: a search on the held session finds an object, whatever
// its final step answers. A NULL template asks for any object when count is
// 0, and finds nothing otherwise.
bool objectExists(CK_ATTRIBUTE* pattern, CK_ULONG count);
// An object of the class (and, when id is not NULL, of that CKA_ID) found by
// a search that also ended cleanly: P11_PKeyExists, P11_CertificateExists,
// P11_DataExists.
bool objectOfClassExists(CK_OBJECT_CLASS objectClass, const std::optional<std::string>& id);

// The free-index rule of key generation and import: the first index whose
// identifier no private key carries; none when all ten do or the kind is
// unknown.
std::optional<int> freeKeyIndex(int kind);

// P11_getPrivateKeyHandleByID: 0, 5, 7, 8, 9; the key found becomes
// currentKey (also with 9). id NULL: 8.
int privateKeyHandle(const char* id, CK_OBJECT_HANDLE* key);

// P11_SignData (currentKey) and P11_SignData_v2 (the key of id, which
// becomes currentKey). CKM_RSA_PKCS over the bytes as given; *signatureLength
// is the room on the way in and the length on the way out; a NULL signature
// asks for the length. Every call makes its own C_SignInit, and no operation
// stays open when it returns.
int signData(const unsigned char* data, CK_ULONG dataLength, unsigned char* signature, CK_ULONG* signatureLength);
int signDataWithKey(const unsigned char* data, CK_ULONG dataLength, unsigned char* signature, CK_ULONG* signatureLength,
                    const char* id);

}  // namespace halvard::token::legacy
