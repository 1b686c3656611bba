// The start shared by the signing exports: engine and card checks, the
// digest selector, the signer's certificate and its card or remote key.
#pragma once

#include <openssl/evp.h>

#include "common/ossl.h"
#include "halvard.h"
#include "token/key_source.h"

namespace halvard::envelope {

// The arguments every signing export takes, its key texts read into a key
// source.
struct SigningRequest {
    token::KeySource key;
    const char* inputPath = nullptr;
    const char* outputPath = nullptr;
    int digestSelector = 1;  // 0 SHA-1, 1 SHA-256 with signingCertificateV2
};

struct Signer {
    X509Ptr cert;
    PKeyPtr key;
    const EVP_MD* digest = nullptr;

    // The card refused the PIN at the login its key makes for each use.
    bool loginRefused() const;
};

enum class CheckOrder {
    LoginFirst,   // engine and card login, then the digest selector
    DigestFirst,  // the digest selector before anything else
};

// TOLM_OK with *signer filled; TOLM_NOT_STARTED, TOLM_LOGIN_REFUSED (card
// login), TOLM_BAD_DIGEST, or TOLM_FAIL (no certificate, no key).
int startSigning(const SigningRequest& request, CheckOrder order, Signer* signer);

// startSigning, then body(signer) while the signer's card session lasts;
// a body that failed because the card refused the key's own login reports
// TOLM_LOGIN_REFUSED, as a refused PIN check does.
template <class Body>
int withSigner(const SigningRequest& request, CheckOrder order, Body body) {
    Signer signer;
    const int started = startSigning(request, order, &signer);
    if (started != TOLM_OK) return started;
    const int result = body(static_cast<const Signer&>(signer));
    return result != TOLM_OK && signer.loginRefused() ? TOLM_LOGIN_REFUSED : result;
}

// TOLM_OK when input and output may be used: both given, and not one file
// under two names (the output would destroy the input).
int checkPaths(const SigningRequest& request);

}  // namespace halvard::envelope
