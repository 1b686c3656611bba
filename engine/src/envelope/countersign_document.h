// Tolm_CounterSignDocument: a counter-signature of one signer or
// counter-signer of an existing envelope, picked by its flat index in the
// signer list the verification shows.
#pragma once

#include "envelope/signing_start.h"
#include "halvard.h"

namespace halvard::envelope {

// records (capacity of them) receive the envelope's signer list as it stood
// before (Index, TopLevel, Position, ParentIndex only). TOLM_OK, the codes
// of startSigning (the digest selector checked first), or TOLM_FAIL: input
// unreadable, target index outside the list, input and output one file,
// signing failed, output not written (none is left then).
int counterSignDocument(const SigningRequest& request, int capacity, TOLM_SIGNER* records, int targetIndex);

}  // namespace halvard::envelope
