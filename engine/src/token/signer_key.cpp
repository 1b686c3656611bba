/*
 * Turns a key source, either a card or a remote-signing account, into the signer certificate and a
 * private key that signs with it. For a remote account the certificate comes from the service
 * first, and the key identifier it reports names the key built over that certificate's public
 * half. For a card, SignerAccess looks the card up once, and open reads the certificate and builds
 * the key in one card session that the key reference then carries. saveCertToFile writes the
 * signer certificate as DER.
 */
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

// Dereferences certificateSelector unchecked; getSignerCertificate checks it before calling.
X509Ptr remoteCertificate(const RemoteAccount& account, std::string* keyId) {
    if (!account.user || !account.password) return {};
    remote::Identity identity;
    identity.user = account.user->c_str();
    identity.password = account.password->c_str();
    identity.otpType = account.otpType.c_str();
    return remote::remoteSignerCertificate(account.url.c_str(), identity, account.certificateSelector->c_str(), keyId);
}

// A remote key needs the OTP password and the certificate as well as user and password; any
// missing gives NULL.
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

// Dereferences address and pin; cardKey checks both before calling.
CardKeyReference cardReference(const CardSource& card, const std::string& keyId) {
    CardKeyReference reference;
    reference.address = *card.address;
    reference.keyId = keyId;
    reference.pin = *card.pin;
    return reference;
}

PKeyPtr cardKey(const CardSource& card, const std::string& keyId) {
    if (!card.address || !card.pin) return {};
    return buildCardKey(cardReference(card, keyId));
}

}  // namespace

// The card is looked up only while the engine is started; otherwise card_ stays empty and open
// fails.
SignerAccess::SignerAccess(const KeySource& source) : source_(source) {
    if (const auto* card = std::get_if<CardSource>(&source); card != nullptr && engine::isStarted())
        card_ = findCard(card->address);
}

int SignerAccess::check() const {
    if (const auto* card = std::get_if<CardSource>(&source_)) {
        if (!engine::isStarted()) return TOLM_NOT_STARTED;
        return cardLogin(card_, card->pin);
    }
    return engine::isStarted() ? TOLM_OK : TOLM_NOT_STARTED;
}

// On the card path the reference holds the opened session, so the certificate read and the later
// signatures use the same logged-in session.
bool SignerAccess::open(int digestSelector, X509Ptr* cert, PKeyPtr* key) const {
    const auto* card = std::get_if<CardSource>(&source_);
    if (card == nullptr) {
        std::string keyId;
        *cert = getSignerCertificate(source_, &keyId);
        if (*cert == nullptr) return false;
        *key = buildTokenKey(source_, keyId, cert->get(), digestSelector);
        return *key != nullptr;
    }
    if (!card_ || !card->keyId || !card->pin) return false;
    CardKeyReference reference = cardReference(*card, *card->keyId);
    reference.session = openCardKeySession(*card_, *card->pin);
    if (reference.session == nullptr) return false;
    *cert = readCardCertificate(reference.session->session(), *card->keyId);
    if (*cert == nullptr) return false;
    *key = cardKeyIn(std::move(reference));
    return *key != nullptr;
}

X509Ptr getSignerCertificate(const KeySource& source, std::string* keyId) {
    if (const auto* card = std::get_if<CardSource>(&source)) {
        X509Ptr cert = cardCertificate(*card);
        // keyId is written only when a certificate was found, so a failure leaves the caller's
        // value as it was.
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
    // The certificate is written as DER; i2d_X509_bio answers 1 on success.
    if (!output.isOpen() || output.bio() == nullptr || i2d_X509_bio(output.bio(), cert.get()) != 1) return TOLM_FAIL;
    // Success is reported only once commit succeeds.
    return output.commit() ? TOLM_OK : TOLM_FAIL;
}

}  // namespace halvard::token
