// The card key: an RSA_METHOD copy whose private encryption and decryption
// run on the card. The RSA_METHOD interface is deprecated in OpenSSL 3.0 but
// is the one that lets a key live outside the process here.
#ifndef OPENSSL_SUPPRESS_DEPRECATED
#define OPENSSL_SUPPRESS_DEPRECATED
#endif
#include "token/card_key.h"

#include <openssl/bn.h>
#include <openssl/err.h>

#include <vector>

#include "core/engine_state.h"
#include "core/guarded.h"
#include "token/card_address.h"
#include "token/card_key_ops.h"
#include "token/token_objects.h"
#include "token/token_session.h"

namespace halvard::token {
namespace {

// One method for every card key.
const RSA_METHOD* cardMethod() {
    static const RsaMethodPtr method(newDelegatingMethod("Halvard card key", rsaPrivEncCallback, rsaPrivDecCallback));
    return method.get();
}

// The card reference of a key, or NULL for any other key.
const CardKeyReference* cardReferenceOf(const RSA* rsa) {
    const KeyReference* reference = keyReferenceOf(rsa);
    return reference != nullptr ? std::get_if<CardKeyReference>(&reference->key) : nullptr;
}

// The key's session when it is open and its private key known.
CardKeySession* usableSession(const CardKeyReference* reference) {
    if (reference == nullptr || reference->session == nullptr || reference->privateKey == CK_INVALID_HANDLE)
        return nullptr;
    return reference->session->session().isOpen() ? reference->session.get() : nullptr;
}

}  // namespace

RSA_METHOD* newDelegatingMethod(const char* name, RsaPrivateOperation encrypt, RsaPrivateOperation decrypt) {
    RsaMethodPtr copy(RSA_meth_dup(RSA_get_default_method()));
    if (copy == nullptr || RSA_meth_set1_name(copy.get(), name) != 1 ||
        RSA_meth_set_priv_enc(copy.get(), encrypt) != 1 || RSA_meth_set_priv_dec(copy.get(), decrypt) != 1)
        return nullptr;
    return copy.release();
}

PKeyPtr newDelegatedKey(const std::string& modulus, const std::string& exponent, const RSA_METHOD* method,
                        std::unique_ptr<KeyReference> reference) {
    if (method == nullptr || modulus.empty() || exponent.empty() || reference == nullptr) return {};
    RsaPtr rsa(RSA_new());
    BigNumPtr n(
        BN_bin2bn(reinterpret_cast<const unsigned char*>(modulus.data()), static_cast<int>(modulus.size()), nullptr));
    BigNumPtr e(
        BN_bin2bn(reinterpret_cast<const unsigned char*>(exponent.data()), static_cast<int>(exponent.size()), nullptr));
    if (rsa == nullptr || n == nullptr || e == nullptr || BN_is_zero(n.get())) return {};
    // The method first: OpenSSL keeps a key with a method of its own on the
    // legacy road that calls the method, and decides so when it is assigned.
    if (RSA_set_method(rsa.get(), method) != 1) return {};
    if (RSA_set0_key(rsa.get(), n.get(), e.get(), nullptr) != 1) return {};
    n.release();
    e.release();
    if (!attachKeyReference(rsa.get(), std::move(reference))) return {};
    PKeyPtr key(EVP_PKEY_new());
    if (key == nullptr || EVP_PKEY_assign_RSA(key.get(), rsa.get()) != 1) return {};
    rsa.release();
    return key;
}

bool checkPrivateEncryptPadding(int inputLength, const unsigned char* input, RSA* rsa, int padding) {
    const int size = RSA_size(rsa);
    if (size <= 0 || inputLength < 0 || input == nullptr) return false;
    std::vector<unsigned char> scratch(static_cast<size_t>(size));
    int padded = 0;
    switch (padding) {
        case RSA_PKCS1_PADDING:
            padded = RSA_padding_add_PKCS1_type_1(scratch.data(), size, input, inputLength);
            break;
        case RSA_NO_PADDING:
            padded = RSA_padding_add_none(scratch.data(), size, input, inputLength);
            break;
        case RSA_X931_PADDING:
            padded = RSA_padding_add_X931(scratch.data(), size, input, inputLength);
            break;
        default:
            ERR_raise(ERR_LIB_RSA, RSA_R_UNKNOWN_PADDING_TYPE);
            return false;
    }
    if (padded <= 0) return false;
    BigNumPtr value(BN_bin2bn(scratch.data(), size, nullptr));
    if (value == nullptr) return false;
    if (BN_ucmp(value.get(), RSA_get0_n(rsa)) >= 0) {
        ERR_raise(ERR_LIB_RSA, RSA_R_DATA_TOO_LARGE_FOR_MODULUS);
        return false;
    }
    return true;
}

std::optional<RsaPublicHalf> readPublicHalf(const SessionRef& session, const std::string& keyId) {
    RsaPublicHalf half;
    const CK_OBJECT_HANDLE publicKey = findKeyObject(session, CKO_PUBLIC_KEY, keyId).first();
    if (publicKey == CK_INVALID_HANDLE || !readAttribute(session, publicKey, CKA_MODULUS, &half.modulus) ||
        !readAttribute(session, publicKey, CKA_PUBLIC_EXPONENT, &half.exponent))
        return std::nullopt;
    return half;
}

std::shared_ptr<CardKeySession> openCardKeySession(const Card& card, const Secret& pin) {
    auto opened = std::make_shared<CardKeySession>(card);
    if (!opened->session().isOpen() || opened->session().login(CKU_USER, pin) != CKR_OK) return nullptr;
    return opened;
}

PKeyPtr cardKeyIn(CardKeyReference reference) {
    if (reference.session == nullptr) return {};
    TokenSession& session = reference.session->session();
    const std::optional<RsaPublicHalf> half = readPublicHalf(session, reference.keyId);
    if (!half) return {};
    reference.privateKey = findPrivateKey(session, reference.keyId);
    if (reference.privateKey == CK_INVALID_HANDLE) return {};
    return newDelegatedKey(half->modulus, half->exponent, cardMethod(),
                           std::make_unique<KeyReference>(std::move(reference)));
}

PKeyPtr buildCardKey(CardKeyReference reference) {
    if (!engine::isStarted()) return {};
    const std::optional<Card> card = findCard(reference.address);
    if (!card) return {};
    reference.session = openCardKeySession(*card, reference.pin);
    return cardKeyIn(std::move(reference));
}

bool keyLoginRefused(EVP_PKEY* key) {
    const RSA* rsa = key != nullptr ? EVP_PKEY_get0_RSA(key) : nullptr;
    const CardKeyReference* reference = cardReferenceOf(rsa);
    return reference != nullptr && reference->session != nullptr && reference->session->loginRefused();
}

int rsaPrivEncCallback(int inputLength, const unsigned char* input, unsigned char* output, RSA* rsa, int padding) {
    // Called from inside OpenSSL: nothing may be thrown through it.
    return guarded(-1, [&] {
        if (!checkPrivateEncryptPadding(inputLength, input, rsa, padding)) return -1;
        const CardKeyReference* reference = cardReferenceOf(rsa);
        CardKeySession* keySession = usableSession(reference);
        if (keySession == nullptr) return -1;
        // Room for the modulus: the signature's length, so no length query
        // spends the login of a key that wants the PIN at every use.
        CK_ULONG length = static_cast<CK_ULONG>(RSA_size(rsa));
        const OperationAnswers answers =
            tokenSign(keySession->session(), reference->privateKey, input, static_cast<CK_ULONG>(inputLength), output,
                      &length, OpenOperation::Resume, &reference->pin);
        if (answers.loginRefused()) keySession->noteLoginRefused();
        return answers.ok() && length > 0 ? static_cast<int>(length) : -1;
    });
}

int rsaPrivDecCallback(int inputLength, const unsigned char* input, unsigned char* output, RSA* rsa, int) {
    return guarded(-1, [&] {
        const CardKeyReference* reference = cardReferenceOf(rsa);
        CardKeySession* keySession = usableSession(reference);
        if (inputLength < 0 || keySession == nullptr) return -1;
        // The output area OpenSSL hands over holds RSA_size bytes, and the
        // card wants room for a whole modulus.
        CK_ULONG length = static_cast<CK_ULONG>(RSA_size(rsa));
        const OperationAnswers answers =
            tokenDecrypt(keySession->session(), reference->privateKey, input, static_cast<CK_ULONG>(inputLength),
                         output, &length, &reference->pin);
        if (answers.loginRefused()) keySession->noteLoginRefused();
        return answers.ok() ? static_cast<int>(length) : -1;
    });
}

}  // namespace halvard::token
