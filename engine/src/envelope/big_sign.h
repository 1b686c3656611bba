// Tolm_SignBigDocument: a file of any size signed without holding it in
// memory, attached (BER with indefinite lengths, written by the crypto
// library's streaming encoder while the input is read) or detached (DER
// signature structure only, the input read once).
#pragma once

#include "envelope/signing_start.h"

namespace halvard::envelope {

// TOLM_OK, the codes of startSigning (card login before the digest
// selector), or TOLM_FAIL: input unreadable or changed while it was read,
// input and output one file, signing failed, output not written whole. On
// any failure no output is left.
int signBigDocument(const SigningRequest& request, bool detached);

}  // namespace halvard::envelope
