// Per-user data protection for the stored passwords of the settings file.
//
// A protected value is the prefix "ostrova-protected:v1:" followed by the
// base64 of a 12-byte nonce, the AES-256-GCM ciphertext and its 16-byte tag.
// The key is 32 random bytes in "<user folder>/.Ostrova/OstrovaCore.key"
// (mode 0600), made on the first protection; no key is built into the
// program. Only protectValue creates the key file; unprotectValue never
// creates anything. Linked by the engine alone: it needs OpenSSL, which the
// rest of the platform layer must not pull in.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// True when value carries the prefix of a protected value.
bool isProtectedValue(const char* value);

// Protects size bytes of plain for the current user into stored (which holds
// no secret). Creates the key file when there is none. False on any failure.
bool protectValue(const std::string& userFolder, const char* plain, size_t size, std::string& stored);

// Decrypts a protected value into out (capacity bytes, no terminator added)
// and sets length. False, with out wiped, when the value does not decrypt
// (key file missing or replaced, value corrupt) or its plain text is longer
// than capacity.
bool unprotectValue(const std::string& userFolder, const std::string& stored, char* out, size_t capacity,
                    size_t& length);

}  // namespace platform
