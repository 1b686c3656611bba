// CMS encryption exports.
#include "core/guarded.h"
#include "envelope/cms_encrypt.h"
#include "halvard.h"

extern "C" {

// recipientPaths is an array of fixed rows of TOLM_RECIPIENT_PATH_SIZE chars each, passed with
// count to encryptFile as a pointer to its first row.
HALVARD_API int CMS_Encode(const char recipientPaths[][TOLM_RECIPIENT_PATH_SIZE], int count, const char* inputPath,
                           const char* outputPath) {
    return halvard::guarded(TOLM_CMS_ENCODE_FAIL, [&] {
        return halvard::envelope::encryptFile(recipientPaths, count, inputPath, outputPath);
    });
}

// Decoding reports its own failure code, TOLM_CMS_DECODE_FAIL, apart from the encoding one.
HALVARD_API int CMS_Decode(const char* inputPath, const char* outputPath, const char* pin) {
    return halvard::guarded(TOLM_CMS_DECODE_FAIL,
                            [&] { return halvard::envelope::decryptFile(inputPath, outputPath, pin); });
}

}  // extern "C"
