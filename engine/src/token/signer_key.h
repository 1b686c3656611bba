// The signer's certificate and key for the signing exports, on a card or at
// the remote-signing service: when the second text of the pair (token index
// or service URL) begins with "http" (exactly, case-sensitive) the key is
// remote, otherwise on the card in that slot of that module.
#pragma once

#include <string>

#include "common/ossl.h"

namespace halvard::token {

bool isRemoteKey(const char* tokenOrUrl);

// The signer certificate of selector (card: its key id) and, in *keyId, the
// key id the key is then built with. NULL when there is none.
X509Ptr getSignerCertificate(const char* slotOrUser, const char* tokenOrUrl, const char* selector,
                             const char* pinOrPassword, const char* otpType, std::string* keyId);

// The key of keyId whose private operations go to the card or the service.
// session NULL stands for "NOSESSION", otpType NULL for "IK1". NULL when the
// key cannot be built.
PKeyPtr buildTokenKey(const char* tokenOrUrl, const char* slotOrUser, const std::string& keyId,
                      const char* pinOrPassword, const char* otpPassword, X509* cert, int digestSelector,
                      const char* session, const char* otpType);

// Tolm_SaveCertToFile: the signer certificate of selector as DER at path
// (read without login on a card). TOLM_OK, or TOLM_FAIL when there is no
// certificate or it was not written whole (no output is left then).
int saveCertToFile(const char* slotOrUser, const char* tokenOrUrl, const char* selector, const char* pinOrPassword,
                   const char* path, const char* otpType);

}  // namespace halvard::token
