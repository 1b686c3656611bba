// An envelope written in DER through the output file: all of it, or nothing.
#pragma once

#include <openssl/pkcs7.h>

namespace halvard::envelope {

// TOLM_OK when the whole DER encoding reached path; TOLM_FAIL, with no
// output left behind, otherwise.
int writeEnvelope(PKCS7* envelope, const char* path);

}  // namespace halvard::envelope
