// The remote-signing requests under their row of the transfer limits: a
// proxy that answers the tunnel a byte a second ends each request within the
// row's total (shortened for the test) with the export's failure, and
// nothing reaches the service.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <vector>

#include "hostile_peer.h"
#include "net/transfer_limits.h"
#include "remote_fixture.h"

namespace {

using remotetest::RemoteTest;

class WsLimitsTest : public RemoteTest {
protected:
    WsLimitsTest() { halvard::net::setTransferTimeScale(25); }
    ~WsLimitsTest() override { halvard::net::setTransferTimeScale(1000); }

    testkit::HostilePeer proxy_;
};

TEST_F(WsLimitsTest, ATunnelAnsweredAByteASecondEndsWithinTheTotal) {
    SKIP_WITHOUT_TEST_ROOT();
    using Clock = std::chrono::steady_clock;
    const auto total =
        std::chrono::milliseconds(halvard::net::transferLimits(halvard::net::TransferKind::soap).totalMs);
    proxy_.serveDribble(std::string(494, 'x'), "text/plain");
    const std::string port = std::to_string(proxy_.port());
    Tolm_SetProxy("127.0.0.1", port.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);

    std::vector<TOLM_CERT> records(50);
    struct Case {
        const char* name;
        std::function<int()> call;
        int failure;
    } cases[] = {
        {"WS_TestUrl", [] { return WS_TestUrl(url().c_str()); }, 0},
        {"WS_retriveCerts",
         [&records] { return WS_retriveCerts(url().c_str(), user(), password(), records.data(), nullptr); }, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = Clock::now();
        EXPECT_EQ(c.call(), c.failure);
        EXPECT_LT(Clock::now() - start, total + std::chrono::seconds(2));
        EXPECT_TRUE(proxy_.waitUntilIdle(std::chrono::seconds(2))) << "the tunnel was left open";
        EXPECT_EQ(proxy_.lastRequest().rfind("CONNECT ", 0), 0u) << proxy_.lastRequest();
    }
    EXPECT_EQ(proxy_.requests(), 2);
    EXPECT_EQ(service().count(), 0);
}

}  // namespace
