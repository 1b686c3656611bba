// The signer's certificate and key for the signing exports, on a card or at
// the remote-signing service, from the key source the export read.
#pragma once

#include <string>

#include "common/ossl.h"
#include "token/key_source.h"

namespace halvard::token {

// What the signing exports check before the signer is looked up: a card
// login with the PIN (the results of cardLogin), or for a remote account
// only that the engine is started (TOLM_OK or TOLM_NOT_STARTED).
int checkSignerAccess(const KeySource& source);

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
