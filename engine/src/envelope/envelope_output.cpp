/*
 * Serializes a PKCS7 envelope as DER into an OutputFile, which is committed only after the whole
 * encoding was written.
 */
#include "envelope/envelope_output.h"

#include "common/output_file.h"
#include "halvard.h"

namespace halvard::envelope {

int writeEnvelope(PKCS7* envelope, const char* path) {
    if (path == nullptr) return TOLM_FAIL;
    OutputFile output(path);
    if (!output.isOpen() || output.bio() == nullptr || i2d_PKCS7_bio(output.bio(), envelope) != 1) return TOLM_FAIL;
    return output.commit() ? TOLM_OK : TOLM_FAIL;
}

}  // namespace halvard::envelope
