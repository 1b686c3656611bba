// The measured case at the shipped table: an OCSP responder that sends its
// 494 bytes one a second held a verification for 494 s; now the OCSP row's
// 30 s end it. Its own program, started early, so that its wait runs beside
// the other tests.
#include <gtest/gtest.h>

#include "gate_fixture.h"
#include "hostile_peer.h"
#include "net/transfer_limits.h"
#include "pki_kit.h"
#include "verify/revocation.h"

namespace {

using ShippedLimitsTest = nettest::GateTest;

TEST_F(ShippedLimitsTest, ASlowOcspResponderIsCutAtThirtySeconds) {
    using Clock = std::chrono::steady_clock;
    ASSERT_EQ(halvard::net::transferTimeScale(), 1000) << "the shipped table";
    const long totalMs = halvard::net::shippedLimits(halvard::net::TransferKind::ocsp).totalMs;
    testkit::HostilePeer peer;
    peer.serveDribble(std::string(494, '\x30'), "application/ocsp-response");
    const testkit::Credential root = testkit::makeRoot("Shipped Limits Root");
    testkit::CertSpec spec = testkit::signerSpec("Olga", "Limiti", "TINIT-LIMITI");
    spec.ocspUrls = {peer.url("/ocsp")};
    const testkit::Credential signer = root.issue(spec);

    const auto start = Clock::now();
    EXPECT_EQ(halvard::verify::ocspStatus(signer.cert(), root.cert(), {}, time(nullptr)), TOLM_OCSP_FAILED);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_GE(took, totalMs - 500);
    EXPECT_LT(took, totalMs + 3000);
    EXPECT_TRUE(peer.waitUntilIdle(std::chrono::seconds(2))) << "the connection was left open";
    EXPECT_EQ(nettest::Callback::calls, 0);
}

}  // namespace
