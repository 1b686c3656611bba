#include "envelope/signing_start.h"

#include <string>

#include "common/digest_table.h"
#include "common/output_file.h"
#include "core/engine_state.h"
#include "envelope/signed_attributes.h"
#include "halvard.h"
#include "token/signer_key.h"

namespace halvard::envelope {

int startSigning(const SigningRequest& request, CheckOrder order, Signer* signer) {
    const EVP_MD* digest = digestOfSelector(request.digestSelector);
    if (order == CheckOrder::DigestFirst && digest == nullptr) return TOLM_BAD_DIGEST;
    const int access = token::checkSignerAccess(request.key);
    if (access != TOLM_OK) return access;
    if (digest == nullptr) return TOLM_BAD_DIGEST;

    std::string keyId;
    X509Ptr cert = token::getSignerCertificate(request.key, &keyId);
    if (cert == nullptr) return TOLM_FAIL;
    PKeyPtr key = token::buildTokenKey(request.key, keyId, cert.get(), request.digestSelector);
    if (key == nullptr) return TOLM_FAIL;
    signer->cert = std::move(cert);
    signer->key = std::move(key);
    signer->digest = digest;
    return TOLM_OK;
}

int checkPaths(const SigningRequest& request) {
    if (request.inputPath == nullptr || request.outputPath == nullptr) return TOLM_FAIL;
    return sameFile(request.inputPath, request.outputPath) ? TOLM_FAIL : TOLM_OK;
}

}  // namespace halvard::envelope
