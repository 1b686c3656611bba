// Tolm_SignDocument: a file signed into a new DER envelope that carries it;
// and the detached signature of large-file signing, made the same way.
#pragma once

#include "common/ossl.h"
#include "envelope/signing_start.h"

namespace halvard::envelope {

// TOLM_OK, or the codes of startSigning, or TOLM_FAIL (input unreadable or
// changed while it was read, input and output one file, signing failed,
// output not written; no output is left then).
int signDocument(const SigningRequest& request);

// The same signature with the content left out of the envelope (detached):
// the input is read once, only the signature structure is written.
int signDetachedDocument(const SigningRequest& request);

// A new signed-data envelope for id-data content with signer's signer info
// and certificate; NULL on failure.
PKCS7Ptr newSignedEnvelope(const Signer& signer);

}  // namespace halvard::envelope
