// The signer's certificate on a card, found by its key id.
#pragma once

#include <string>

#include "common/ossl.h"

namespace halvard::token {

// The certificate object of the token whose CKA_ID is keyId (its bytes, no
// terminator), read without login. NULL when the engine is not started, the
// card names no loaded module, or the object is missing or no certificate.
X509Ptr cardCertificate(const char* slotId, const char* tokenIndex, const char* keyId);

}  // namespace halvard::token
