// UTF-16 to standard UTF-8.
#include "text_codec.h"

namespace malvoc {
namespace {

bool isHigh(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLow(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
// A high surrogate counts as a pair only when a low one follows within count; the i + 1 < count
// test keeps the look-ahead in bounds at the end.
bool pairAt(const char16_t* units, size_t count, size_t i) {
    return isHigh(units[i]) && i + 1 < count && isLow(units[i + 1]);
}

}  // namespace

size_t utf8Size(const char16_t* units, size_t count) {
    size_t size = 0;
    for (size_t i = 0; i < count; ++i) {
        const char16_t unit = units[i];
        // A U+0000 anywhere, even as the last unit, refuses the whole text.
        if (unit == 0) return kNotConvertible;
        if (pairAt(units, count, i)) {
            size += 4;
            ++i;
        } else if (isHigh(unit) || isLow(unit)) {
            // One byte, matching the '?' that writeUtf8 writes for it.
            size += 1;
        } else {
            size += unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
        }
    }
    return size;
}

// Makes no check for U+0000: callers run utf8Size first and size out from it, and each branch here
// writes as many bytes as the same case counts there.
void writeUtf8(const char16_t* units, size_t count, char* out) {
    auto put = [&out](unsigned value) { *out++ = static_cast<char>(value); };
    for (size_t i = 0; i < count; ++i) {
        const char16_t unit = units[i];
        if (pairAt(units, count, i)) {
            // For D834 DD1E: 0x10000 + (0x34 << 10) + 0x11E = 0x1D11E, written below as F0 9D 84
            // 9E.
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

}  // namespace malvoc
