// SNTP client (RFC 4330) over a UDP socket connected to the configured server,
// so the kernel drops datagrams from anyone else. A reply is used only when it
// has the shape of a server's answer; anything else means "no network time".
#include "net/sntp.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/unique_fd.h"
#include "halvard.h"
#include "net/time_server.h"

namespace halvard::net {

namespace {

constexpr size_t kPacketSize = 48;
constexpr unsigned char kClientRequest = 0x23;  // leap 0, version 4, mode 3 (client)
constexpr int64_t kNtpToUnix = 2208988800;      // 1900-01-01 to 1970-01-01
// Transmit seconds without the top bit belong to the era that starts in 2036.
constexpr int64_t kNtpEra = int64_t{1} << 32;

uint32_t readBig32(const unsigned char* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

long monotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

TimeFields fieldsOf(const struct tm& t, int millisecond) {
    TimeFields f;
    f.year = t.tm_year + 1900;
    f.month = t.tm_mon + 1;
    f.dayOfWeek = t.tm_wday;
    f.day = t.tm_mday;
    f.hour = t.tm_hour;
    f.minute = t.tm_min;
    f.second = t.tm_sec;
    f.millisecond = millisecond;
    return f;
}

void formatUtcText(const TimeFields& f, char (&text)[16]) {
    // Every field is in range; the modulo only tells the compiler so.
    auto two = [](int v) { return static_cast<unsigned>(v) % 100u; };
    snprintf(text, sizeof text, "%04u%02u%02u%02u%02u%02uZ", static_cast<unsigned>(f.year) % 10000u, two(f.month),
             two(f.day), two(f.hour), two(f.minute), two(f.second));
}

bool localClockUtc(TimeFields* fields, char (&text)[16]) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm utc {};
    if (gmtime_r(&now.tv_sec, &utc) == nullptr) return false;
    *fields = fieldsOf(utc, static_cast<int>(now.tv_nsec / 1000000));
    formatUtcText(*fields, text);
    return true;
}

// The reply of a synchronised server: mode 4, version 3 or 4, stratum 1-15
// (0 is a "kiss-o'-death"), not "alarm" (leap 3), and a transmit time.
bool plausibleReply(const unsigned char* r, size_t length) {
    if (length != kPacketSize) return false;
    const int leap = r[0] >> 6;
    const int version = r[0] >> 3 & 7;
    const int mode = r[0] & 7;
    const int stratum = r[1];
    const bool transmitSet = readBig32(r + 40) != 0 || readBig32(r + 44) != 0;
    return mode == 4 && (version == 3 || version == 4) && stratum >= 1 && stratum <= 15 && leap != 3 && transmitSet;
}

UniqueFd connectToServer(const TimeServer& server) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(server.host.c_str(), server.port.c_str(), &hints, &found) != 0) return UniqueFd();
    UniqueFd fd;
    for (addrinfo* a = found; a != nullptr && !fd.valid(); a = a->ai_next) {
        UniqueFd candidate(socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol));
        if (!candidate.valid()) continue;
        if (connect(candidate.get(), a->ai_addr, a->ai_addrlen) == 0) fd = std::move(candidate);
    }
    freeaddrinfo(found);
    if (!fd.valid()) return fd;
    timeval timeout{};
    timeout.tv_sec = kTimeReceiveTimeoutMs / 1000;
    timeout.tv_usec = kTimeReceiveTimeoutMs % 1000 * 1000;
    if (setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0) return UniqueFd();
    return fd;
}

// One exchange; true with the reply's transmit timestamp.
bool exchange(const TimeServer& server, uint32_t* seconds, uint32_t* fraction, long* roundTripMs) {
    UniqueFd fd = connectToServer(server);
    if (!fd.valid()) return false;
    unsigned char request[kPacketSize] = {kClientRequest};
    // One byte more than a reply, so a longer datagram shows as the wrong size.
    unsigned char reply[kPacketSize + 1] = {};
    const long start = monotonicMs();
    if (send(fd.get(), request, sizeof request, 0) != static_cast<ssize_t>(sizeof request)) return false;
    const ssize_t got = recv(fd.get(), reply, sizeof reply, 0);
    *roundTripMs = monotonicMs() - start;
    if (got < 0 || !plausibleReply(reply, static_cast<size_t>(got))) return false;
    *seconds = readBig32(reply + 40);
    *fraction = readBig32(reply + 44);
    return true;
}

}  // namespace

int ntpGetTime(NetworkTime* out) {
    *out = NetworkTime();
    TimeServer server;
    uint32_t seconds = 0;
    uint32_t fraction = 0;
    long roundTrip = 0;
    const bool haveClock = localClockUtc(&out->localClockUtc, out->localClockUtcText);
    if (!configuredTimeServer(&server) || !exchange(server, &seconds, &fraction, &roundTrip) || !haveClock)
        return TOLM_FAIL;

    int64_t ntpSeconds = seconds;
    if ((seconds & 0x80000000u) == 0) ntpSeconds += kNtpEra;
    const time_t unixSeconds = static_cast<time_t>(ntpSeconds - kNtpToUnix);
    int millisecond = static_cast<int>(fraction / 4294967u);
    if (millisecond > 999) millisecond = 999;  // the last 295 fractions of a second

    struct tm utc {};
    struct tm local {};
    if (gmtime_r(&unixSeconds, &utc) == nullptr || localtime_r(&unixSeconds, &local) == nullptr) return TOLM_FAIL;
    out->networkUtc = fieldsOf(utc, millisecond);
    out->networkLocal = fieldsOf(local, millisecond);
    formatUtcText(out->networkUtc, out->networkUtcText);
    out->roundTripMs = roundTrip;

    const TimeFields& a = out->localClockUtc;
    const TimeFields& b = out->networkUtc;
    out->difference = {a.year - b.year, a.month - b.month,   a.dayOfWeek - b.dayOfWeek, a.day - b.day,
                       a.hour - b.hour, a.minute - b.minute, a.second - b.second,       a.millisecond - b.millisecond};
    return TOLM_OK;
}

}  // namespace halvard::net
