// Tolm_SignDocument: a file signed into a new DER envelope that carries it.
#pragma once

#include "envelope/signing_start.h"

namespace halvard::envelope {

// TOLM_OK, or the codes of startSigning, or TOLM_FAIL (input unreadable,
// input and output one file, signing failed, output not written; no output
// is left then).
int signDocument(const SigningRequest& request);

}  // namespace halvard::envelope
