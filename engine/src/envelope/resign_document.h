// Tolm_ReSignDocument: one more (parallel) signer on an existing envelope.
#pragma once

#include "envelope/signing_start.h"

namespace halvard::envelope {

// TOLM_OK, the codes of startSigning, or TOLM_FAIL: the input is no signed
// envelope with attached id-data content (a detached one has nothing to
// digest), input and output are one file, signing failed, or the output was
// not written (none is left then).
int resignDocument(const SigningRequest& request);

}  // namespace halvard::envelope
