#include "token/signer_key.h"

#include <cstring>
#include <memory>

#include "common/output_file.h"
#include "halvard.h"
#include "remote/remote_client.h"
#include "token/card_key.h"
#include "token/card_key_cert.h"
#include "token/card_key_ref.h"
#include "token/remote_key.h"

namespace halvard::token {

bool isRemoteKey(const char* tokenOrUrl) { return tokenOrUrl != nullptr && strncmp(tokenOrUrl, "http", 4) == 0; }

X509Ptr getSignerCertificate(const char* slotOrUser, const char* tokenOrUrl, const char* selector,
                             const char* pinOrPassword, const char* otpType, std::string* keyId) {
    if (selector == nullptr) return {};
    if (isRemoteKey(tokenOrUrl)) {
        if (slotOrUser == nullptr || pinOrPassword == nullptr) return {};
        remote::Identity account;
        account.user = slotOrUser;
        account.password = pinOrPassword;
        account.otpType = otpType;
        return remote::remoteSignerCertificate(tokenOrUrl, account, selector, keyId);
    }
    X509Ptr cert = cardCertificate(slotOrUser, tokenOrUrl, selector);
    if (cert != nullptr) *keyId = selector;
    return cert;
}

PKeyPtr buildTokenKey(const char* tokenOrUrl, const char* slotOrUser, const std::string& keyId,
                      const char* pinOrPassword, const char* otpPassword, X509* cert, int digestSelector,
                      const char* session, const char* otpType) {
    if (tokenOrUrl == nullptr || slotOrUser == nullptr || pinOrPassword == nullptr) return {};
    auto reference = std::make_unique<KeyReference>();
    if (isRemoteKey(tokenOrUrl)) {
        // The remote key needs an OTP password, if only an empty one.
        if (otpPassword == nullptr || cert == nullptr) return {};
        reference->kind = KeyReference::Kind::Remote;
        reference->url = tokenOrUrl;
        reference->user = slotOrUser;
        reference->certificateId = keyId;
        reference->password = Secret(pinOrPassword);
        reference->otpPassword = Secret(otpPassword);
        reference->digestSelector = digestSelector;
        reference->session = Secret(session != nullptr ? session : "NOSESSION");
        reference->otpType = otpType != nullptr ? otpType : remote::kDefaultOtpType;
        return buildRemoteKey(std::move(reference), cert);
    }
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
