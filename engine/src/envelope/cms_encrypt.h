// CMS enveloped data in the crypto library's S/MIME form: files encrypted
// for recipient certificates, and decrypted with a card key.
//
// Output goes to a temporary file beside the output and is renamed over it
// only on success, so a failure (a refused key, a corrupted last block) never
// leaves a partial output. Input and output naming one file are refused.
#pragma once

#include <openssl/cms.h>

#include <cstddef>

#include "common/ossl.h"
#include "halvard.h"

namespace halvard::envelope {

// Width of one recipient path slot (NUL-terminated).
constexpr size_t kRecipientSlot = TOLM_RECIPIENT_PATH_SIZE;

// Encrypts inputPath for each certificate file (PEM or DER) with AES-256-CBC,
// one key-transport recipient per certificate, content taken as binary.
// 0, or 1 (also for fewer than one recipient: an envelope for nobody).
int encryptFile(const char (*recipientPaths)[kRecipientSlot], int count, const char* inputPath, const char* outputPath);

// Decrypts with the key of the first card certificate (over every card the
// started library sees) that is a recipient of the message; the key
// transport runs on the card. 0, or 1000.
int decryptFile(const char* inputPath, const char* outputPath, const char* pin);

}  // namespace halvard::envelope
