// The library's own base64 codec (RFC 4648 alphabet, "=" padding, no line
// breaks on output) over caller buffers. Used for the remote-signing digests
// and signatures and the passphrase ciphers' output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace halvard {

// Encodes length bytes into output. On entry *outLength is the capacity of
// output, which must hold 4 * ceil(length / 3) + 1 bytes (the terminator);
// on success it is the number of characters written. 0, or -1.
int base64Encode(const unsigned char* input, size_t length, char* output, size_t* outLength);

// Decodes one group of up to four characters at text: *value gets the 24-bit
// accumulator (first character in bits 23..18), *consumed the characters
// read (line ends included, the "=" not). Returns the bytes the group yields
// (0 to 3), or -1 for a character outside the alphabet or a group cut short
// by the terminator.
int base64DecodeQuantum(const char* text, uint32_t* value, size_t* consumed);

// Decodes the NUL-terminated text into output (not terminated). Returns the
// number of bytes written, or -1 (bad text, or capacity exhausted; the bytes
// written until then stay).
ptrdiff_t base64Decode(unsigned char* output, const char* text, size_t capacity);

// The text decoded whole (up to its first NUL, as above) into *decoded;
// false for bad text or text that yields nothing.
bool base64DecodeText(const std::string& text, std::string* decoded);

}  // namespace halvard
