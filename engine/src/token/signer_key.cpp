#include "token/signer_key.h"

#include <memory>

#include "common/output_file.h"
#include "core/engine_state.h"
#include "halvard.h"
#include "remote/remote_client.h"
#include "token/card_key.h"
#include "token/card_key_cert.h"
#include "token/card_key_ref.h"
#include "token/card_login.h"
#include "token/remote_key.h"

namespace halvard::token {
namespace {

X509Ptr remoteCertificate(const RemoteAccount& account, std::string* keyId) {
    if (!account.user || !account.password) return {};
    remote::Identity identity;
    identity.user = account.user->c_str();
    identity.password = account.password->c_str();
    identity.otpType = account.otpType.c_str();
    return remote::remoteSignerCertificate(account.url.c_str(), identity, account.certificateSelector->c_str(), keyId);
}

PKeyPtr remoteKey(const RemoteAccount& account, const std::string& keyId, X509* cert, int digestSelector) {
    if (!account.user || !account.password || !account.otpPassword || cert == nullptr) return {};
    RemoteKeyReference reference;
    reference.url = account.url;
    reference.user = *account.user;
    reference.certificateId = keyId;
    reference.password = *account.password;
    reference.otpPassword = *account.otpPassword;
    reference.digestSelector = digestSelector;
    reference.session = account.session;
    reference.otpType = account.otpType;
    return buildRemoteKey(std::make_unique<KeyReference>(std::move(reference)), cert);
}

PKeyPtr cardKey(const CardSource& card, const std::string& keyId) {
    if (!card.address || !card.pin) return {};
    CardKeyReference reference;
    reference.address = *card.address;
    reference.keyId = keyId;
    reference.pin = *card.pin;
    return buildCardKey(std::make_unique<KeyReference>(std::move(reference)));
}

}  // namespace

int checkSignerAccess(const KeySource& source) {
    if (const auto* card = std::get_if<CardSource>(&source)) return cardLogin(*card);
    return engine::isStarted() ? TOLM_OK : TOLM_NOT_STARTED;
}

X509Ptr getSignerCertificate(const KeySource& source, std::string* keyId) {
    if (const auto* card = std::get_if<CardSource>(&source)) {
        X509Ptr cert = cardCertificate(*card);
        if (cert != nullptr) *keyId = *card->keyId;
        return cert;
    }
    const auto& account = std::get<RemoteAccount>(source);
    if (!account.certificateSelector) return {};
    return remoteCertificate(account, keyId);
}

PKeyPtr buildTokenKey(const KeySource& source, const std::string& keyId, X509* cert, int digestSelector) {
    if (const auto* card = std::get_if<CardSource>(&source)) return cardKey(*card, keyId);
    return remoteKey(std::get<RemoteAccount>(source), keyId, cert, digestSelector);
}

int saveCertToFile(const KeySource& source, const char* path) {
    std::string keyId;
    X509Ptr cert = getSignerCertificate(source, &keyId);
    if (cert == nullptr || path == nullptr) return TOLM_FAIL;
    OutputFile output(path);
    if (!output.isOpen() || output.bio() == nullptr || i2d_X509_bio(output.bio(), cert.get()) != 1) return TOLM_FAIL;
    return output.commit() ? TOLM_OK : TOLM_FAIL;
}

}  // namespace halvard::token
