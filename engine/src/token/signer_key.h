// The signer's certificate and key for the signing exports, on a card or at
// the remote-signing service, from the key source the export read.
#pragma once

#include <optional>
#include <string>

#include "common/ossl.h"
#include "token/card_address.h"
#include "token/key_source.h"

namespace halvard::token {

// A signing export's way to its signer, in the export's order: check()
// proves the access, open() reads the certificate and builds the key. On a
// card the card is found once, here; the PIN is proven in a session of its
// own, and one more session, logged in, serves the certificate, the key
// objects and the signature itself.
class SignerAccess {
public:
    explicit SignerAccess(const KeySource& source);
    SignerAccess(const SignerAccess&) = delete;
    SignerAccess& operator=(const SignerAccess&) = delete;

    // Card: the results of cardLogin; remote: TOLM_OK, or TOLM_NOT_STARTED.
    int check() const;
    // The signer certificate and its key (card: of the key id; remote: of the
    // certificate selector, read without OTP); false when either is missing.
    bool open(int digestSelector, X509Ptr* cert, PKeyPtr* key) const;

private:
    const KeySource& source_;
    std::optional<Card> card_;
};

// The signer certificate of the source (card: of its key id; remote: of its
// certificate selector, read without OTP) and, in *keyId, the key id the key
// is then built with. NULL when there is none.
X509Ptr getSignerCertificate(const KeySource& source, std::string* keyId);

// The key of keyId whose private operations go to the card or the service.
// NULL when the key cannot be built (a missing PIN or password, a remote
// account without OTP password or certificate).
PKeyPtr buildTokenKey(const KeySource& source, const std::string& keyId, X509* cert, int digestSelector);

// Tolm_SaveCertToFile: the signer certificate of the source as DER at path
// (read without login on a card). TOLM_OK, or TOLM_FAIL when there is no
// certificate or it was not written whole (no output is left then).
int saveCertToFile(const KeySource& source, const char* path);

}  // namespace halvard::token
