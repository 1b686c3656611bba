// What a delegated key's private operations need to reach their key: the
// card (token index, slot id, key id, PIN) or the remote-signing account
// (service URL, user, certificate id, password, OTP, digest selector,
// session, OTP type).
//
// The fields travel in this structure, attached to the RSA key as ex_data,
// never as text: no PIN or password ever sits in a method name or any other
// text that could be logged or shown, none is cut to fit a buffer, and a key
// id may hold any byte ("/" included). The structure is wiped and freed with
// the key.
#pragma once

#include <openssl/rsa.h>

#include <memory>
#include <string>

#include "common/secret.h"

namespace halvard::token {

struct KeyReference {
    enum class Kind { Card, Remote };
    Kind kind = Kind::Card;

    // Card: the module at tokenIndex (as TOLM_CARD carries it), the slot,
    // the CKA_ID bytes of the key and the user PIN.
    std::string tokenIndex;
    std::string slotId;
    std::string keyId;
    Secret pin;

    // Remote: the signing request of the remote-signing client. A missing
    // session is "NOSESSION", a missing OTP type "IK1".
    std::string url;
    std::string user;
    std::string certificateId;
    Secret password;
    Secret otpPassword;
    int digestSelector = 1;
    Secret session;
    std::string otpType;

    KeyReference() = default;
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
