// Certificate time texts.
#include "time_text.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

constexpr size_t kDigits = 14;
constexpr size_t kOutputChars = 22;  // the buffer holds 23 bytes with the NUL

bool leadingDigits(const char* text, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (text[i] < '0' || text[i] > '9') return false;  // also stops at the NUL
    return true;
}

int number(const char* digits, size_t count) {
    int value = 0;
    for (size_t i = 0; i < count; ++i) value = value * 10 + (digits[i] - '0');
    return value;
}

bool leapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysIn(int month, int year) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leapYear(year) ? 29 : days[month - 1];
}

}  // namespace

void FormatTimeString(const char* text, char* out) {
    const size_t length = text != nullptr ? strnlen(text, kOutputChars + 1) : 0;
    if ((length == kDigits || length == kDigits + 1) && leadingDigits(text, kDigits)) {
        const char* t = text;
        int written = snprintf(out, kOutputChars + 1, "%c%c%c%c/%c%c/%c%c-%c%c:%c%c:%c%c", t[0], t[1], t[2], t[3], t[4],
                               t[5], t[6], t[7], t[8], t[9], t[10], t[11], t[12], t[13]);
        if (length == kDigits + 1) snprintf(out + written, kOutputChars + 1 - written, "(%c)", t[kDigits]);
        return;
    }
    const size_t kept = length < kOutputChars ? length : kOutputChars;
    if (kept != 0) memcpy(out, text, kept);
    out[kept] = '\0';
}

wxDateTime ParseTimeString(const char* text) {
    // Checked before any date is made: the toolkit asserts on an hour of 25
    // and when it formats an impossible date.
    if (text == nullptr || !leadingDigits(text, kDigits)) return wxDateTime();
    struct tm utc {};
    const int year = number(text, 4), month = number(text + 4, 2), day = number(text + 6, 2);
    const int hour = number(text + 8, 2), minute = number(text + 10, 2), second = number(text + 12, 2);
    if (month < 1 || month > 12 || day < 1 || day > daysIn(month, year) || hour > 23 || minute > 59 || second > 59)
        return wxDateTime();
    utc.tm_year = year - 1900;
    utc.tm_mon = month - 1;
    utc.tm_mday = day;
    utc.tm_hour = hour;
    utc.tm_min = minute;
    utc.tm_sec = second;
    // timegm, not the toolkit's time-zone conversion, which caches the zone.
    return wxDateTime(timegm(&utc));
}
