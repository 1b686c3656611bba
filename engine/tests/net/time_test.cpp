// Network time from a loopback SNTP responder: the reply's transmit time,
// summer time, the digest cut-over, and every reply that must be ignored.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

#include "capture_stdout.h"
#include "halvard.h"
#include "net/current_time.h"
#include "net/sntp.h"
#include "net/time_server.h"
#include "pki_kit.h"
#include "sntp_responder.h"

namespace {

using halvard::net::currentTime;
using halvard::net::NetworkTime;
using halvard::net::ntpGetTime;
using testkit::SntpResponder;

// Points the library at one server for the test and puts the run's setting
// (and the time zone) back afterwards.
class TimeTest : public ::testing::Test {
protected:
    // Saves both variables before any test changes them. UTC0 makes local fields equal the UTC
    // ones unless a test picks another zone.
    void SetUp() override {
        saveVariable(halvard::net::kTimeServerVariable, &savedServer_);
        saveVariable("TZ", &savedTz_);
        useZone("UTC0");
    }
    void TearDown() override {
        restoreVariable(halvard::net::kTimeServerVariable, savedServer_);
        restoreVariable("TZ", savedTz_);
        // The C library caches the zone, so after TZ is restored tzset makes the cache follow it.
        tzset();
    }
    static void useServer(const std::string& address) { setenv(halvard::net::kTimeServerVariable, address.c_str(), 1); }
    static void useZone(const char* tz) {
        setenv("TZ", tz, 1);
        tzset();
    }

private:
    struct Saved {
        bool set = false;
        std::string value;
    };
    static void saveVariable(const char* name, Saved* saved) {
        const char* v = getenv(name);
        // Records unset apart from set-to-empty, so the restore can unset a variable that was
        // absent.
        saved->set = v != nullptr;
        saved->value = v != nullptr ? v : "";
    }
    static void restoreVariable(const char* name, const Saved& saved) {
        if (saved.set)
            setenv(name, saved.value.c_str(), 1);
        else
            unsetenv(name);
    }
    Saved savedServer_, savedTz_;
};

TEST_F(TimeTest, ReplyTransmitTimeIsTheNetworkTime) {
    SntpResponder server;
    const time_t when = testkit::utc(2024, 2, 29, 23, 59, 58);
    // The fraction 2147483648 is 2^31, half of 2^32, so the network time is 23:59:58.500 on the
    // leap day.
    server.setReply(SntpResponder::serverReply(SntpResponder::ntpSeconds(when), 2147483648u));
    useServer(server.address());

    NetworkTime t;
    ASSERT_EQ(ntpGetTime(&t), TOLM_OK);
    EXPECT_STREQ(t.networkUtcText, "20240229235958Z");
    EXPECT_EQ(t.networkUtc.millisecond, 500);
    // The count starts at Sunday = 0.
    EXPECT_EQ(t.networkUtc.dayOfWeek, 4);  // Thursday
    EXPECT_EQ(t.networkLocal.hour, 23);
    EXPECT_GE(t.roundTripMs, 0);
    EXPECT_EQ(t.difference.year, t.localClockUtc.year - 2024);
    // Fifteen characters, YYYYMMDDhhmmssZ, as in the network text above.
    EXPECT_EQ(std::string(t.localClockUtcText).size(), 15u);

    // The request is the fixed 48-byte client packet.
    std::vector<unsigned char> expected(48, 0);
    // 0x23 is leap 0, version 4, mode 3 (client), and every other byte is zero.
    expected[0] = 0x23;
    EXPECT_EQ(server.lastRequest(), expected);

    // currentTime gives whole seconds, so the half second above is dropped.
    EXPECT_EQ(currentTime(), int64_t(when));
}

TEST_F(TimeTest, LastFractionsOfASecondStayBelowOneThousandMs) {
    SntpResponder server;
    // 0xFFFFFFFF / 2^32 s is 999.9999… ms, so the milliseconds must be cut down to 999 and not
    // rounded up to 1000.
    server.setReply(
        SntpResponder::serverReply(SntpResponder::ntpSeconds(testkit::utc(2020, 1, 1, 0, 0, 0)), 0xFFFFFFFFu));
    useServer(server.address());
    NetworkTime t;
    ASSERT_EQ(ntpGetTime(&t), TOLM_OK);
    EXPECT_EQ(t.networkUtc.millisecond, 999);
}

TEST_F(TimeTest, SummerTimeChangesTheLocalFieldsButNotTheInstant) {
    // POSIX zone: CET is one hour east, with CEST from the last Sunday of March to the last Sunday
    // of October at 03:00.
    useZone("CET-1CEST,M3.5.0,M10.5.0/3");
    SntpResponder server;
    useServer(server.address());
    struct Case {
        time_t when;
        int localHour;
    } cases[] = {
        {testkit::utc(2010, 7, 1, 12, 0, 0), 14},   // summer: UTC+2
        {testkit::utc(2010, 1, 15, 12, 0, 0), 13},  // winter: UTC+1
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        server.setReply(SntpResponder::serverReply(SntpResponder::ntpSeconds(c.when)));
        NetworkTime t;
        ASSERT_EQ(ntpGetTime(&t), TOLM_OK);
        EXPECT_EQ(t.networkLocal.hour, c.localHour);
        // The UTC hour stays 12 in both seasons, and only the local hour moves.
        EXPECT_EQ(t.networkUtc.hour, 12);
        EXPECT_EQ(currentTime(), int64_t(c.when));
    }
}

TEST_F(TimeTest, DigestChoiceFollowsTheNetworkTimeAcrossTheCutOver) {
    SntpResponder server;
    useServer(server.address());
    struct Case {
        const char* name;
        time_t when;
        int cades;
    } cases[] = {
        {"2009", testkit::utc(2009, 6, 1, 0, 0, 0), 0},
        {"one second before", testkit::utc(2010, 9, 2, 22, 0, 0), 0},
        {"the cut-over", testkit::utc(2010, 9, 2, 22, 0, 1), 1},
        {"3 September UTC", testkit::utc(2010, 9, 3, 0, 0, 0), 1},
        {"2030", testkit::utc(2030, 1, 1, 0, 0, 0), 1},
    };
    // Each case is run under both zones and must give the same answer, so the choice follows the
    // UTC instant and not the local date. 22:00:00 on 2 September gives 0 and 22:00:01 gives 1.
    for (const char* zone : {"UTC0", "CET-1CEST,M3.5.0,M10.5.0/3"}) {
        useZone(zone);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(zone) + " " + c.name);
            server.setReply(SntpResponder::serverReply(SntpResponder::ntpSeconds(c.when)));
            EXPECT_EQ(isCadesTime(), c.cades);
        }
    }
    // 5 cases × 2 zones = 10, so each isCadesTime call sends exactly one request.
    EXPECT_EQ(server.requestCount(), 10);
}

TEST_F(TimeTest, TransmitSecondsWithoutTheTopBitAreInTheEraAfter2036) {
    SntpResponder server;
    // Transmit seconds of 0x10 with the top bit clear fall in the era after 2036: 2^32 −
    // 2208988800 + 16 = 2085978512 Unix seconds.
    server.setReply(SntpResponder::serverReply(0x10));
    useServer(server.address());
    EXPECT_EQ(currentTime(), (int64_t{1} << 32) - 2208988800 + 0x10);
}

// Bad replies carry a 2009 transmit time: had one been used, isCadesTime
// would say 0; ignored, it answers from the local clock (years later).
std::vector<unsigned char> reply2009() {
    return SntpResponder::serverReply(SntpResponder::ntpSeconds(testkit::utc(2009, 6, 1, 0, 0, 0)));
}

TEST_F(TimeTest, RepliesOfTheWrongShapeAreIgnored) {
    struct Case {
        const char* name;
        std::vector<unsigned char> reply;
    } cases[] = {
        {"47 bytes", {}},  {"49 bytes", {}},  {"client mode", {}}, {"broadcast mode", {}}, {"version 2", {}},
        {"version 5", {}}, {"stratum 0", {}}, {"stratum 16", {}},  {"leap alarm", {}},     {"zero transmit time", {}},
    };
    // Each case starts from a well-formed 2009 reply, and the lines below break exactly one field
    // in it.
    for (auto& c : cases) c.reply = reply2009();
    cases[0].reply.pop_back();
    cases[1].reply.push_back(0);
    // Byte 0 holds leap (2 bits), version (3) and mode (3). 0x23 gives mode 3 and 0x25 mode 5.
    // 0x14 is version 2 and 0x2C version 5, both mode 4. 0xE4 sets leap 3.
    cases[2].reply[0] = 0x23;
    cases[3].reply[0] = 0x25;
    cases[4].reply[0] = 0x14;
    cases[5].reply[0] = 0x2C;
    // Byte 1 is the stratum.
    cases[6].reply[1] = 0;
    cases[7].reply[1] = 16;
    cases[8].reply[0] = 0xE4;
    // Bytes 40 to 47 are the transmit timestamp.
    for (int i = 40; i < 48; ++i) cases[9].reply[i] = 0;

    SntpResponder server;
    useServer(server.address());
    server.setReply(reply2009());
    // Shows that the unbroken reply gives 0, so a 1 below can only come from the fallback.
    ASSERT_EQ(isCadesTime(), 0) << "the well-formed reply is used";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.setReply(c.reply);
        testkit::CaptureStdout out;
        testkit::CaptureStderr err;
        EXPECT_EQ(currentTime(), 0);
        EXPECT_EQ(isCadesTime(), 1);
        // The error is printed once by currentTime and once by isCadesTime.
        EXPECT_EQ(err.text(), "Erro getting time\nErro getting time\n");
        EXPECT_EQ(out.text(), "");
    }
}

TEST_F(TimeTest, VersionThreeRepliesAreUsed) {
    SntpResponder server;
    std::vector<unsigned char> reply = reply2009();
    // 0x1C is leap 0, version 3, mode 4.
    reply[0] = 0x1C;  // version 3, mode 4
    server.setReply(reply);
    useServer(server.address());
    EXPECT_EQ(isCadesTime(), 0);
}

TEST_F(TimeTest, RepliesFromAnotherPortAreNotTaken) {
    SntpResponder server(SntpResponder::Behaviour::AnswerFromOtherPort);
    server.setReply(reply2009());
    useServer(server.address());
    testkit::CaptureStderr err;
    EXPECT_EQ(isCadesTime(), 1);
    // The single request shows there is no retry after the reply from another port is dropped.
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_EQ(err.text(), "Erro getting time\n");
}

TEST_F(TimeTest, SilentServerFallsBackToTheLocalClockWithinTheTimeOut) {
    SntpResponder server(SntpResponder::Behaviour::Silent);
    useServer(server.address());
    testkit::CaptureStderr err;
    const auto start = std::chrono::steady_clock::now();
    NetworkTime t;
    EXPECT_EQ(ntpGetTime(&t), TOLM_FAIL);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(std::string(t.localClockUtcText).size(), 15u);
    EXPECT_EQ(t.localClockUtcText[14], 'Z');
    EXPECT_EQ(isCadesTime(), 1);
    // One request from ntpGetTime and one from isCadesTime, with none repeated after the silence.
    EXPECT_EQ(server.requestCount(), 2);
}

TEST_F(TimeTest, UnreadableOverrideAsksNobody) {
    SntpResponder server;
    // In order: junk after the port, port 0, an empty port, an unclosed bracket and a
    // 257-character value. None of them may reach the responder.
    for (const std::string& bad : {server.address() + "x", std::string("127.0.0.1:0"), std::string("127.0.0.1:"),
                                   std::string("[127.0.0.1"), std::string(257, 'a')}) {
        SCOPED_TRACE(bad);
        useServer(bad);
        testkit::CaptureStderr err;
        EXPECT_EQ(currentTime(), 0);
    }
    EXPECT_EQ(server.requestCount(), 0);
}

}  // namespace

namespace {

// ctest sets the time server for the whole run (tests/test_environment.cmake).
TEST(TestRunEnvironment, TimeServerIsOnLoopback) {
    const char* value = getenv(halvard::net::kTimeServerVariable);
    ASSERT_NE(value, nullptr) << "run the tests through ctest";
    EXPECT_EQ(std::string(value).rfind("127.0.0.1:", 0), 0u) << value;
}

}  // namespace
