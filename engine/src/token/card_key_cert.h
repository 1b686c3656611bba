// The signer's certificate on a card, found by its key id.
#pragma once

#include <string>

#include "common/ossl.h"
#include "token/key_source.h"
#include "token/token_session.h"

namespace halvard::token {

// The certificate object of the session's card whose CKA_ID is keyId; NULL
// when it is missing or no certificate.
X509Ptr readCardCertificate(const SessionRef& session, const std::string& keyId);

// The certificate object of the card whose CKA_ID is the key id, read
// without login. NULL when the engine is not started, there is no key id,
// the card names no loaded module, or the object is missing or no
// certificate.
X509Ptr cardCertificate(const CardSource& card);

}  // namespace halvard::token
