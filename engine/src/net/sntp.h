// A simple SNTP client: one request to the configured time server, one reply
// within a second, else the caller falls back to the local clock.
#pragma once

#include <cstdint>

namespace halvard::net {

// Calendar fields in the layout callers expect: month 1-12, day of week
// 0 (Sunday) to 6.
struct TimeFields {
    int year = 0;
    int month = 0;
    int dayOfWeek = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

struct NetworkTime {
    TimeFields networkUtc;
    TimeFields networkLocal;       // the network time in the local time zone
    char networkUtcText[16] = "";  // "YYYYMMDDHHMMSSZ"
    TimeFields localClockUtc;
    char localClockUtcText[16] = "";
    long roundTripMs = 0;
    TimeFields difference;  // local clock minus network time, field by field
};

// 0 with every output filled, or -1 (then only localClockUtcText is filled).
int ntpGetTime(NetworkTime* out);

}  // namespace halvard::net
