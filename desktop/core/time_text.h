// The certificate times the library reports (fourteen digits YYYYMMDDhhmmss
// in UTC, in practice followed by "Z"), shown and read back.
#pragma once

#include <wx/datetime.h>

#include <array>
#include <cstddef>
#include <cstring>

// Writes the display form of text into out, which holds at least 23 bytes:
// "YYYY/MM/DD-hh:mm:ss", then "(c)" when a fifteenth character c follows.
// Any other text (a record field that holds something else) is written as
// it is, cut to 22 bytes; text is never read past its NUL.
void FormatTimeString(const char* text, char* out);

// The instant of text (its first fourteen characters, taken as UTC), to be
// shown in local time; an invalid date-time when those are not digits of a
// real date and time of day.
wxDateTime ParseTimeString(const char* text);

// A record's time field, which may fill its width without a NUL, as a
// terminated copy the two functions above can read.
template <size_t N>
std::array<char, N + 1> TerminatedTimeField(const char (&field)[N]) {
    std::array<char, N + 1> copy{};
    memcpy(copy.data(), field, N);
    return copy;
}
