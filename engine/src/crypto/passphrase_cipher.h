// AES-CBC texts and passphrase-wrapped PINs. Formats others have stored and
// rely on:
//   AES text:    16-byte IV, then the CBC ciphertext (PKCS#7 padding) of the
//                text's bytes without the terminator; key 16 (AES-128) or
//                32 (AES-256) bytes.
//   wrapped PIN: base64 (no line breaks, padded) of the AES text of the PIN
//                made with AES-256 under SHA-256(passphrase).
// Every block handed out is malloc'ed (BASE_free releases it).
#pragma once

namespace halvard::crypto {

constexpr int kAesBlock = 16;

// 0, or -1 (key size, text, output pointers, random source or cipher).
int aesEncrypt(const unsigned char* key, int keyLength, const char* text, unsigned char** out, int* outLength);

// 0, or -1: key size; data shorter than an IV and one block, or not whole
// blocks after the IV (refused before any decryption); bad padding (usually
// a wrong key); a plaintext holding a NUL byte, which no text encrypted by
// aesEncrypt can (also a wrong key). *out gets the NUL-terminated plaintext.
int aesDecrypt(const unsigned char* key, int keyLength, const unsigned char* data, int dataLength, char** out);

// The wrapped PIN, or NULL.
char* pinEncode(const char* passphrase, const char* pin);
// The PIN, or NULL (not base64, or not decryptable with this passphrase).
char* pinDecode(const char* passphrase, const char* wrapped);

}  // namespace halvard::crypto
