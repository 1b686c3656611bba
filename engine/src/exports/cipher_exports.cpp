// Passphrase cipher exports.
#include "core/guarded.h"
#include "crypto/passphrase_cipher.h"
#include "halvard.h"

extern "C" {

// The key, its length, the text and both out pointers go to crypto::aesEncrypt as given; TOLM_FAIL
// is the value handed to guarded with the call.
HALVARD_API int AesEncrypt(const unsigned char* key, int keyLength, const char* text, unsigned char** out,
                           int* outLength) {
    return halvard::guarded(TOLM_FAIL,
                            [&] { return halvard::crypto::aesEncrypt(key, keyLength, text, out, outLength); });
}

HALVARD_API int AesDecrypt(const unsigned char* key, int keyLength, const unsigned char* data, int dataLength,
                           char** out) {
    return halvard::guarded(TOLM_FAIL,
                            [&] { return halvard::crypto::aesDecrypt(key, keyLength, data, dataLength, out); });
}

// Text results give guarded a typed null, so that value has the char* type the lambda returns
// instead of std::nullptr_t.
HALVARD_API char* pinEncode(const char* passphrase, const char* pin) {
    return halvard::guarded(static_cast<char*>(nullptr), [&] { return halvard::crypto::pinEncode(passphrase, pin); });
}

HALVARD_API char* pinDecode(const char* passphrase, const char* wrapped) {
    return halvard::guarded(static_cast<char*>(nullptr),
                            [&] { return halvard::crypto::pinDecode(passphrase, wrapped); });
}

}  // extern "C"
