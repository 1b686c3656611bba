/*
 * Renders bytes as colon-joined upper-case hex pairs; zero bytes give empty text.
 */
#include "common/hex_text.h"

namespace halvard {

std::string hexColonText(const unsigned char* bytes, size_t size) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(size * 3);
    for (size_t i = 0; i < size; ++i) {
        if (i > 0) text += ':';
        // High nibble first: 0x1B gives '1' then 'B'.
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0x0F];
    }
    return text;
}

}  // namespace halvard
