// The key reference as RSA ex_data: registered once per process, wiped and
// freed by OpenSSL when the key goes.
#ifndef OPENSSL_SUPPRESS_DEPRECATED
#define OPENSSL_SUPPRESS_DEPRECATED  // RSA ex_data belongs to the RSA_METHOD interface
#endif
#include "token/card_key_ref.h"

#include <openssl/crypto.h>

namespace halvard::token {
namespace {

void wipe(std::string& text) {
    if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
}

void freeReference(void*, void* pointer, CRYPTO_EX_DATA*, int, long, void*) {
    delete static_cast<KeyReference*>(pointer);
}

// A duplicated key must not share (and free twice) the original's reference.
int copyReference(CRYPTO_EX_DATA*, const CRYPTO_EX_DATA*, void** from, int, long, void*) {
    auto* original = static_cast<KeyReference*>(*from);
    if (original == nullptr) return 1;
    try {
        *from = new KeyReference(*original);
        return 1;
    } catch (...) {
        *from = nullptr;
        return 0;
    }
}

int referenceIndex() {
    static const int index = RSA_get_ex_new_index(0, nullptr, nullptr, copyReference, freeReference);
    return index;
}

}  // namespace

KeyReference::~KeyReference() {
    // The non-secret fields say which key signs; wiped all the same.
    if (auto* card = std::get_if<CardKeyReference>(&key)) {
        OPENSSL_cleanse(&card->address, sizeof card->address);
        wipe(card->keyId);
        return;
    }
    if (auto* legacy = std::get_if<LegacyKeyReference>(&key)) {
        wipe(legacy->keyId);
        return;
    }
    auto& remote = std::get<RemoteKeyReference>(key);
    for (std::string* text : {&remote.url, &remote.user, &remote.certificateId, &remote.otpType}) wipe(*text);
}

bool attachKeyReference(RSA* rsa, std::unique_ptr<KeyReference> reference) {
    const int index = referenceIndex();
    if (rsa == nullptr || index < 0 || RSA_get_ex_data(rsa, index) != nullptr) return false;
    if (RSA_set_ex_data(rsa, index, reference.get()) != 1) return false;
    reference.release();
    return true;
}

const KeyReference* keyReferenceOf(const RSA* rsa) {
    const int index = referenceIndex();
    if (rsa == nullptr || index < 0) return nullptr;
    return static_cast<const KeyReference*>(RSA_get_ex_data(rsa, index));
}

}  // namespace halvard::token
