#include "token/signer_key.h"

#include <cstring>
#include <memory>

#include "token/card_key.h"
#include "token/card_key_cert.h"
#include "token/card_key_ref.h"

namespace halvard::token {

bool isRemoteKey(const char* tokenOrUrl) { return tokenOrUrl != nullptr && strncmp(tokenOrUrl, "http", 4) == 0; }

X509Ptr getSignerCertificate(const char* slotOrUser, const char* tokenOrUrl, const char* selector, const char*,
                             const char*, std::string* keyId) {
    // The remote-signing client's certificate list is not built yet: no
    // remote certificate is found.
    if (isRemoteKey(tokenOrUrl) || selector == nullptr) return {};
    X509Ptr cert = cardCertificate(slotOrUser, tokenOrUrl, selector);
    if (cert != nullptr) *keyId = selector;
    return cert;
}

PKeyPtr buildTokenKey(const char* tokenOrUrl, const char* slotOrUser, const std::string& keyId,
                      const char* pinOrPassword, const char*, X509*, int, const char*, const char*) {
    if (isRemoteKey(tokenOrUrl) || tokenOrUrl == nullptr || slotOrUser == nullptr || pinOrPassword == nullptr)
        return {};
    auto reference = std::make_unique<KeyReference>();
    reference->kind = KeyReference::Kind::Card;
    reference->tokenIndex = tokenOrUrl;
    reference->slotId = slotOrUser;
    reference->keyId = keyId;
    reference->pin = Secret(pinOrPassword);
    return buildCardKey(std::move(reference));
}

}  // namespace halvard::token
