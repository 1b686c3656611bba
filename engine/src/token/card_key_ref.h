// What a delegated key's private operations need to reach their key: the
// card (address, key id, PIN), the remote-signing account (service URL,
// user, certificate id, password, OTP, digest selector, session, OTP type),
// or a key on the older token layer's held session (its CKA_ID).
//
// The fields travel in this structure, attached to the RSA key as ex_data,
// never as text: no PIN or password ever sits in a method name or any other
// text that could be logged or shown, none is cut to fit a buffer, and a key
// id may hold any byte ("/" included). The structure is wiped and freed with
// the key.
#pragma once

#include <openssl/rsa.h>

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <p11-kit/pkcs11.h>

#include "common/secret.h"
#include "token/card_address.h"

namespace halvard::token {

class CardKeySession;

// Card: the module and slot of the address, the CKA_ID bytes of the key
// and the user PIN; the session the key works in (logged in with the PIN,
// shared with whoever built the key, closed with the last of them) and its
// private-key object there.
struct CardKeyReference {
    CardAddress address;
    std::string keyId;
    Secret pin;
    std::shared_ptr<CardKeySession> session;
    CK_OBJECT_HANDLE privateKey = CK_INVALID_HANDLE;
};

// Remote: the signing request of the remote-signing client.
struct RemoteKeyReference {
    std::string url;
    std::string user;
    std::string certificateId;
    Secret password;
    Secret otpPassword;
    int digestSelector = 1;
    std::optional<Secret> session;  // none: sign without a session
    std::string otpType;
};

// Older token layer: the session and its login are the layer's own.
struct LegacyKeyReference {
    std::string keyId;
};

struct KeyReference {
    std::variant<CardKeyReference, RemoteKeyReference, LegacyKeyReference> key;

    explicit KeyReference(CardKeyReference card) : key(std::move(card)) {}
    explicit KeyReference(RemoteKeyReference remote) : key(std::move(remote)) {}
    explicit KeyReference(LegacyKeyReference legacy) : key(std::move(legacy)) {}
    KeyReference(const KeyReference&) = default;
    KeyReference& operator=(const KeyReference&) = delete;
    ~KeyReference();
};

// Hands reference to rsa: from here on it lives and dies with the key (and
// is copied with it when OpenSSL duplicates the key). False, with reference
// released, when it cannot be attached.
bool attachKeyReference(RSA* rsa, std::unique_ptr<KeyReference> reference);
// The reference attached to rsa, or NULL.
const KeyReference* keyReferenceOf(const RSA* rsa);

}  // namespace halvard::token
