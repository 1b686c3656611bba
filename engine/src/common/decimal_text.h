// Decimal texts read the way the run-time library's atoi reads them: the
// callers hand slot ids, token indexes and counts around as text, and a text
// that is not a number must give 0, never an error.
#pragma once

#include <climits>

namespace halvard {

// Leading blanks, an optional sign, then the digits up to the first other
// character; no digit (or NULL) gives 0. Saturates at the range of long
// instead of overflowing, so a hostile text cannot wrap into a valid index.
inline long decimalPrefix(const char* text) {
    if (text == nullptr) return 0;
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    long value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        int digit = *text - '0';
        if (!negative && value > (LONG_MAX - digit) / 10) return LONG_MAX;
        if (negative && value < (LONG_MIN + digit) / 10) return LONG_MIN;
        value = negative ? value * 10 - digit : value * 10 + digit;
    }
    return value;
}

}  // namespace halvard
