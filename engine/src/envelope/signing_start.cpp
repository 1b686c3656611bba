/*
 * The common start of every signing export: resolve the digest selector, run the key source's
 * engine and card checks, then open the signer's certificate and key into *signer. checkPaths
 * separately guards the input and output paths.
 */
#include "envelope/signing_start.h"

#include <string>

#include "common/digest_table.h"
#include "common/output_file.h"
#include "core/engine_state.h"
#include "envelope/signed_attributes.h"
#include "halvard.h"
#include "token/card_key.h"
#include "token/signer_key.h"

namespace halvard::envelope {

int startSigning(const SigningRequest& request, CheckOrder order, Signer* signer) {
    const EVP_MD* digest = digestOfSelector(request.digestSelector);
    // With DigestFirst a bad selector is reported before the card is touched. With LoginFirst the
    // access check runs first, so its failure wins and a bad selector is only reported after it
    // passes.
    if (order == CheckOrder::DigestFirst && digest == nullptr) return TOLM_BAD_DIGEST;
    const token::SignerAccess access(request.key);
    const int checked = access.check();
    if (checked != TOLM_OK) return checked;
    if (digest == nullptr) return TOLM_BAD_DIGEST;

    if (!access.open(request.digestSelector, &signer->cert, &signer->key)) return TOLM_FAIL;
    signer->digest = digest;
    return TOLM_OK;
}

bool Signer::loginRefused() const { return token::keyLoginRefused(key.get()); }

int checkPaths(const SigningRequest& request) {
    // A missing path fails at once, before the file comparison.
    if (request.inputPath == nullptr || request.outputPath == nullptr) return TOLM_FAIL;
    return sameFile(request.inputPath, request.outputPath) ? TOLM_FAIL : TOLM_OK;
}

}  // namespace halvard::envelope
