// Sequence-wise decoding of library texts (Unicode table 3-7 for what is
// well formed).
#include "library_text.h"

namespace {

bool continuation(unsigned char byte, unsigned char low = 0x80, unsigned char high = 0xBF) {
    return byte >= low && byte <= high;
}

// Length of the well-formed UTF-8 sequence at bytes[i], 0 when there is
// none; its code point in *codePoint.
size_t sequenceAt(const unsigned char* bytes, size_t count, size_t i, char32_t* codePoint) {
    const unsigned char lead = bytes[i];
    const size_t left = count - i;
    if (lead < 0x80) {
        *codePoint = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        if (left < 2 || !continuation(bytes[i + 1])) return 0;
        *codePoint = (char32_t(lead & 0x1F) << 6) | (bytes[i + 1] & 0x3F);
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        // E0 needs A0..BF (no overlong form), ED needs 80..9F (no surrogates).
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
        if (left < 3 || !continuation(bytes[i + 1], low, high) || !continuation(bytes[i + 2])) return 0;
        *codePoint = (char32_t(lead & 0x0F) << 12) | (char32_t(bytes[i + 1] & 0x3F) << 6) | (bytes[i + 2] & 0x3F);
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        // F0 needs 90..BF (no overlong form), F4 needs 80..8F (at most U+10FFFF).
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
        if (left < 4 || !continuation(bytes[i + 1], low, high) || !continuation(bytes[i + 2]) ||
            !continuation(bytes[i + 3]))
            return 0;
        *codePoint = (char32_t(lead & 0x07) << 18) | (char32_t(bytes[i + 1] & 0x3F) << 12) |
                     (char32_t(bytes[i + 2] & 0x3F) << 6) | (bytes[i + 3] & 0x3F);
        return 4;
    }
    return 0;
}

// The character at bytes[*i]; *i moves past it.
char32_t nextCharacter(const unsigned char* bytes, size_t count, size_t* i) {
    char32_t c = 0;
    const size_t length = sequenceAt(bytes, count, *i, &c);
    if (length == 0) {
        c = bytes[*i];
        *i += 1;
    } else {
        *i += length;
    }
    return c;
}

}  // namespace

std::u16string decodeLibraryText(const unsigned char* bytes, size_t count) {
    std::u16string out;
    out.reserve(count);
    for (size_t i = 0; i < count;) {
        const char32_t c = nextCharacter(bytes, count, &i);
        if (c >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

std::u32string decodeLibraryCharacters(const unsigned char* bytes, size_t count) {
    std::u32string out;
    out.reserve(count);
    for (size_t i = 0; i < count;) out.push_back(nextCharacter(bytes, count, &i));
    return out;
}
