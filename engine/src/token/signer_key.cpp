#include "token/signer_key.h"

#include <cstring>
#include <memory>

#include "common/output_file.h"
#include "halvard.h"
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

int saveCertToFile(const char* slotOrUser, const char* tokenOrUrl, const char* selector, const char* pinOrPassword,
                   const char* path, const char* otpType) {
    std::string keyId;
    X509Ptr cert = getSignerCertificate(slotOrUser, tokenOrUrl, selector, pinOrPassword, otpType, &keyId);
    if (cert == nullptr || path == nullptr) return TOLM_FAIL;
    OutputFile output(path);
    if (!output.isOpen() || output.bio() == nullptr || i2d_X509_bio(output.bio(), cert.get()) != 1) return TOLM_FAIL;
    return output.commit() ? TOLM_OK : TOLM_FAIL;
}

}  // namespace halvard::token
