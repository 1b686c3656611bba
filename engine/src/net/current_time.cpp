// Network time as one count of seconds.
#include "net/current_time.h"

#include <cstdio>
#include <ctime>

#include "halvard.h"
#include "net/sntp.h"

namespace halvard::net {

int64_t currentTime() {
    NetworkTime now;
    if (ntpGetTime(&now) != TOLM_OK) {
        // Standard error: the console tool's standard output carries XML.
        fputs("Erro getting time\n", stderr);
        return 0;
    }
    // UTC fields through timegm: a local-time conversion would be an hour off
    // in summer time.
    struct tm utc {};
    utc.tm_year = now.networkUtc.year - 1900;
    utc.tm_mon = now.networkUtc.month - 1;
    utc.tm_mday = now.networkUtc.day;
    utc.tm_hour = now.networkUtc.hour;
    utc.tm_min = now.networkUtc.minute;
    utc.tm_sec = now.networkUtc.second;
    const time_t t = timegm(&utc);
    return t == static_cast<time_t>(-1) ? 0 : static_cast<int64_t>(t);
}

}  // namespace halvard::net
