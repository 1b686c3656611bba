// The signer's certificate on a card, found by its key id.
#pragma once

#include "common/ossl.h"
#include "token/key_source.h"

namespace halvard::token {

// The certificate object of the card whose CKA_ID is the key id, read
// without login. NULL when the engine is not started, there is no key id,
// the card names no loaded module, or the object is missing or no
// certificate.
X509Ptr cardCertificate(const CardSource& card);

}  // namespace halvard::token
