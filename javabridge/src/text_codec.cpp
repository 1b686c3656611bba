// UTF-16 to standard UTF-8, and the sequence-wise decoding of library texts.
#include "text_codec.h"

namespace malvoc {
namespace {

bool isHigh(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLow(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
bool pairAt(const char16_t* units, size_t count, size_t i) {
    return isHigh(units[i]) && i + 1 < count && isLow(units[i + 1]);
}

bool continuation(unsigned char byte, unsigned char low = 0x80, unsigned char high = 0xBF) {
    return byte >= low && byte <= high;
}

// Length of the well-formed UTF-8 sequence at bytes[i] (Unicode table 3-7),
// 0 when there is none; its code point in *codePoint.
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

}  // namespace

size_t utf8Size(const char16_t* units, size_t count) {
    size_t size = 0;
    for (size_t i = 0; i < count; ++i) {
        const char16_t unit = units[i];
        if (unit == 0) return kNotConvertible;
        if (pairAt(units, count, i)) {
            size += 4;
            ++i;
        } else if (isHigh(unit) || isLow(unit)) {
            size += 1;
        } else {
            size += unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
        }
    }
    return size;
}

void writeUtf8(const char16_t* units, size_t count, char* out) {
    auto put = [&out](unsigned value) { *out++ = static_cast<char>(value); };
    for (size_t i = 0; i < count; ++i) {
        const char16_t unit = units[i];
        if (pairAt(units, count, i)) {
            const char32_t c = 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00);
            put(0xF0 | (c >> 18));
            put(0x80 | ((c >> 12) & 0x3F));
            put(0x80 | ((c >> 6) & 0x3F));
            put(0x80 | (c & 0x3F));
            ++i;
        } else if (isHigh(unit) || isLow(unit)) {
            put('?');
        } else if (unit < 0x80) {
            put(unit);
        } else if (unit < 0x800) {
            put(0xC0 | (unit >> 6));
            put(0x80 | (unit & 0x3F));
        } else {
            put(0xE0 | (unit >> 12));
            put(0x80 | ((unit >> 6) & 0x3F));
            put(0x80 | (unit & 0x3F));
        }
    }
}

std::u16string decodeLibraryText(const unsigned char* bytes, size_t count) {
    std::u16string out;
    out.reserve(count);
    size_t i = 0;
    while (i < count) {
        char32_t c = 0;
        const size_t length = sequenceAt(bytes, count, i, &c);
        if (length == 0) {
            out.push_back(static_cast<char16_t>(bytes[i]));
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
        i += length;
    }
    return out;
}

}  // namespace malvoc
