// Key identifiers, existence tests, key lookup and raw signing of the older
// token layer, on the session it holds.
#include "token/legacy_keys.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <vector>

#include "log/log.h"
#include "token/attribute_template.h"
#include "token/card_key_ops.h"
#include "token/legacy_token.h"
#include "token/token_objects.h"

namespace halvard::token::legacy {
namespace {

// Longer than the signature of any RSA key a card holds.
constexpr CK_ULONG kMaxSignatureLength = 64 * 1024;

// Each name is its prefix and the index's one digit.
struct KindPrefixes {
    const char* identifier;
    const char* publicLabel;
    const char* privateLabel;
};

constexpr KindPrefixes kKinds[] = {
    {"DS", "DSPublicKey#", "DSPrivateKey#"},
    {"AUTH", "AUTHPublicKey#", "AUTHPrivateKey#"},
    {"CNS", "CNS", "CNS"},
    {"FP11", "FP11PublicKey#", "FP11PrivateKey#"},
};

// Completes the operation that a length query or a too-small buffer left
// open, into a scratch area that is wiped: with an operation open, the next
// C_SignInit of the session fails, and a C_Sign without it would sign with
// this call's key whatever key the caller named then.
void finishOpenSignature(const SessionRef& session, const unsigned char* data, CK_ULONG dataLength, CK_ULONG length) {
    CK_C_Sign sign = session.calls().sign();
    if (sign == nullptr) return;
    std::vector<unsigned char> scratch(std::clamp<CK_ULONG>(length, 1, kMaxSignatureLength));
    CK_ULONG room = scratch.size();
    sign(session.handle(), const_cast<unsigned char*>(data), dataLength, scratch.data(), &room);
    OPENSSL_cleanse(scratch.data(), scratch.size());
}

// One signature with key: C_SignInit, C_Sign, and the end of what they left
// open. withLog: the debug records of P11_SignData_v2.
int signWith(const SessionRef& session, CK_OBJECT_HANDLE key, const unsigned char* data, CK_ULONG dataLength,
             unsigned char* signature, CK_ULONG* signatureLength, bool withLog) {
    const std::optional<Secret>& pin = p11State().pin;
    const OperationAnswers answers = tokenSign(session, key, data, dataLength, signature, signatureLength,
                                               OpenOperation::Refuse, pin ? &*pin : nullptr);
    if (withLog) log::engineDebug("Ritorno SignInit %d", static_cast<int>(answers.init));
    if (answers.init != CKR_OK) return kSignNotStarted;
    if (withLog) log::engineDebug("Ritorno C_Sign %d", static_cast<int>(answers.run));
    const bool lengthOnly = answers.run == CKR_OK && signature == nullptr;
    if (lengthOnly || answers.run == CKR_BUFFER_TOO_SMALL)
        finishOpenSignature(session, data, dataLength, *signatureLength);
    return answers.ok() ? kOk : kSignFailed;
}

bool badSignArguments(const unsigned char* data, CK_ULONG dataLength, const CK_ULONG* signatureLength) {
    return signatureLength == nullptr || (data == nullptr && dataLength != 0);
}

}  // namespace

const std::string kExternalCaId("\x01\x02\x03\x04\x05\x06\x07\x08\x09", 9);

std::optional<KeyNames> keyNamesOf(int kind, int index) {
    if (kind < 0 || kind >= static_cast<int>(std::size(kKinds)) || index < 0 || index >= kKeyIndices)
        return std::nullopt;
    const KindPrefixes& prefixes = kKinds[kind];
    const std::string digit(1, static_cast<char>('0' + index));
    return KeyNames{prefixes.identifier + digit, prefixes.publicLabel + digit, prefixes.privateLabel + digit};
}

bool objectExists(CK_ATTRIBUTE* pattern, CK_ULONG count) {
    const std::optional<SessionRef> session = heldSession();
    if (!session || (pattern == nullptr && count != 0)) return false;
    return findObjects(*session, pattern, count, 1).first() != CK_INVALID_HANDLE;
}

bool objectOfClassExists(CK_OBJECT_CLASS objectClass, const std::optional<std::string>& id) {
    const std::optional<SessionRef> session = heldSession();
    if (!session) return false;
    AttributeTemplate pattern;
    pattern.addUlong(CKA_CLASS, objectClass);
    if (id) pattern.addBytes(CKA_ID, *id);
    const Search search = findObjects(*session, pattern.data(), pattern.count(), 1);
    return search.first() != CK_INVALID_HANDLE && search.final == CKR_OK;
}

std::optional<int> freeKeyIndex(int kind) {
    for (int index = 0; index < kKeyIndices; ++index) {
        const std::optional<KeyNames> names = keyNamesOf(kind, index);
        if (!names) return std::nullopt;
        if (!objectOfClassExists(CKO_PRIVATE_KEY, names->identifier)) return index;
    }
    return std::nullopt;
}

int privateKeyHandle(const char* id, CK_OBJECT_HANDLE* key) {
    const std::optional<SessionRef> session = heldSession();
    if (!session) return kNoSession;
    if (id == nullptr) return kKeyNotFound;
    const Search search = findKeyObject(*session, CKO_PRIVATE_KEY, id);
    log::engineDebug("ritorno inizio ricerca chiave privata %d", static_cast<int>(search.init));
    if (search.init != CKR_OK) return kSearchNotStarted;
    const CK_OBJECT_HANDLE found = search.first();
    if (found == CK_INVALID_HANDLE) return kKeyNotFound;
    p11State().currentKey = found;
    if (key != nullptr) *key = found;
    log::engineDebug("ritorno ricerca chiave privata %d", static_cast<int>(search.final));
    log::engineDebug("idchiave %lu", found);
    return search.final == CKR_OK ? kOk : kSearchNotFinished;
}

int signData(const unsigned char* data, CK_ULONG dataLength, unsigned char* signature, CK_ULONG* signatureLength) {
    const std::optional<SessionRef> session = heldSession();
    if (!session) return kNoSession;
    const std::optional<CK_OBJECT_HANDLE> key = p11State().currentKey;
    if (!key) return kUnresolved;
    if (badSignArguments(data, dataLength, signatureLength)) return kSignFailed;
    return signWith(*session, *key, data, dataLength, signature, signatureLength, false);
}

int signDataWithKey(const unsigned char* data, CK_ULONG dataLength, unsigned char* signature, CK_ULONG* signatureLength,
                    const char* id) {
    const std::optional<SessionRef> session = heldSession();
    if (!session) return kNoSession;
    if (id == nullptr) return kUnresolved;
    if (badSignArguments(data, dataLength, signatureLength)) return kSignFailed;
    CK_OBJECT_HANDLE key = CK_INVALID_HANDLE;
    const int lookup = privateKeyHandle(id, &key);
    // A lookup whose search did not end cleanly still delivered its key.
    if (lookup != kOk && lookup != kSearchNotFinished) return kUnresolved;
    return signWith(*session, key, data, dataLength, signature, signatureLength, true);
}

}  // namespace halvard::token::legacy
