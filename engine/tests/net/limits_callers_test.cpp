// The library's callers of the gate against the hostile peer: each one's
// transfer ends within its kind's total (shortened for the test) with the
// failure its caller reports, the failure callback asked only where the
// caller asks for it.
#include <gtest/gtest.h>

#include <fstream>

#include "limits_fixture.h"
#include "net/gate.h"
#include "pki_kit.h"
#include "verify/revocation.h"

namespace {

using halvard::net::TransferKind;
using nettest::Callback;
using nettest::Clock;
using nettest::LimitsTest;
using nettest::Millis;
using nettest::since;

// Each caller's hostile replies: a byte a second, an endless body, and for
// the kinds with a small cap 100 MB.
enum class Hostility { dribble, endless, huge };
// Loops over all three hostilities use this list. The CRL-over-HTTP and exported-gate tests list
// only dribble and endless themselves.
constexpr Hostility kAll[] = {Hostility::dribble, Hostility::endless, Hostility::huge};

const char* nameOf(Hostility h) {
    return h == Hostility::dribble ? "a byte a second" : h == Hostility::endless ? "endless body" : "100 MB";
}

class CallerLimitsTest : public LimitsTest {
protected:
    // Each call replaces what the peer serves; exactly one branch matches a given value.
    void serve(Hostility h) {
        if (h == Hostility::dribble) peer_.serveDribble(nettest::measuredSlowReply(), "application/octet-stream");
        if (h == Hostility::endless) peer_.serveEndless("application/octet-stream", nettest::kEndlessRate);
        if (h == Hostility::huge) peer_.serveBody(nettest::kHundredMB, "application/octet-stream");
    }
    // Ended within the kind's total, the connection closed, the callback
    // asked as often as expected.
    void expectEnded(Clock::time_point start, TransferKind kind, int callbackCalls) {
        // totalOf reads the table shortened by the fixture. kSlack covers libcurl's checks and
        // set-up.
        EXPECT_LT(since(start), totalOf(kind) + kSlack);
        EXPECT_TRUE(peer_.waitUntilIdle(Millis(5000))) << "the connection was left open";
        // exchange(0) reads the count and resets it, so each loop iteration sees only its own
        // callback calls.
        EXPECT_EQ(Callback::calls.exchange(0), callbackCalls);
        // SetUp makes the callback answer 0. The network state must still read 1 afterwards.
        EXPECT_EQ(GET_NetworkState(), 1) << "the callback answered 0";
    }
    void SetUp() override {
        LimitsTest::SetUp();
        // Set after the base SetUp, so every test here starts with the callback answering 0.
        Callback::answer = 0;
    }
    // Issues a signer whose only CRL distribution point is url.
    testkit::Credential signerWithCrlAt(const std::string& url) const {
        testkit::CertSpec spec = testkit::signerSpec("Olga", "Limiti", "TINIT-LIMITI");
        spec.crlUrls = {url};
        return root_.issue(spec);
    }
    // Asks for the signer's CRL status with the download source, at the current time.
    int crlStatus(const testkit::Credential& signer) const {
        return halvard::verify::crlStatus(signer.cert(), root_.cert(), {}, halvard::verify::CrlSource::download,
                                          time(nullptr));
    }

    const testkit::Credential root_ = testkit::makeRoot("Limits Root");
};

TEST_F(CallerLimitsTest, OcspFailsAndAsksNobody) {
    testkit::CertSpec spec = testkit::signerSpec("Olga", "Limiti", "TINIT-LIMITI");
    spec.ocspUrls = {peer_.url("/ocsp")};
    const testkit::Credential signer = root_.issue(spec);
    for (Hostility h : kAll) {
        SCOPED_TRACE(nameOf(h));
        serve(h);
        const auto start = Clock::now();
        // OCSP reports its own failure code, and expectEnded requires zero callback calls for it.
        EXPECT_EQ(halvard::verify::ocspStatus(signer.cert(), root_.cert(), {}, time(nullptr)), TOLM_OCSP_FAILED);
        expectEnded(start, TransferKind::ocsp, 0);
    }
    // At least three requests reached the peer, one per hostility, so each failure came from a
    // transfer and not from an earlier check.
    EXPECT_GE(peer_.requests(), 3);
}

TEST_F(CallerLimitsTest, TimeStampRequestFailsAsksOnceAndWritesNothing) {
    const std::string document = dir_.file("document.txt");
    std::ofstream(document) << "to be marked";
    const std::string out = dir_.file("document.tsr");
    const std::string url = peer_.url("/tsa");
    for (Hostility h : kAll) {
        SCOPED_TRACE(nameOf(h));
        serve(h);
        const auto start = Clock::now();
        EXPECT_EQ(TolmSec_GetTSATimeMark(document.c_str(), nullptr, 1, url.c_str(), nullptr, nullptr, out.c_str(),
                                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
                  TOLM_FAIL);
        expectEnded(start, TransferKind::timeStamp, 1);
        EXPECT_FALSE(std::ifstream(out).good()) << "a failed request left an output";
    }
}

TEST_F(CallerLimitsTest, CrlDownloadOverHttpFailsAndAsksOnce) {
    const testkit::Credential signer = signerWithCrlAt(peer_.url("/crl"));
    for (Hostility h : {Hostility::dribble, Hostility::endless}) {
        SCOPED_TRACE(nameOf(h));
        serve(h);
        const auto start = Clock::now();
        EXPECT_EQ(crlStatus(signer), TOLM_CRL_UNUSABLE);
        expectEnded(start, TransferKind::crl, 1);
    }
}

TEST_F(CallerLimitsTest, CrlDownloadOverLdapFailsWithinTheSearchLimitAndAsksOnce) {
    // The hostile peer's LDAP URL: the CRL status must fail within the LDAP search limit, which is
    // not a scaled table time.
    const testkit::Credential signer = signerWithCrlAt(peer_.ldapUrl("cn=CRL,o=test?certificateRevocationList;binary"));
    const auto start = Clock::now();
    EXPECT_EQ(crlStatus(signer), TOLM_CRL_UNUSABLE);
    EXPECT_LT(since(start), Millis(halvard::net::kLdapSearchSeconds * 1000) + kSlack);
    EXPECT_TRUE(peer_.waitUntilIdle(Millis(2000))) << "the LDAP connection was left open";
    EXPECT_EQ(Callback::calls, 1);
    // Exactly one LDAP connection: the failed search is not retried.
    EXPECT_EQ(peer_.ldapConnections(), 1);
}

// The exported gate: a caller that asks for the failure question is the
// update check and has the query's total; without it, a download's floor.
TEST_F(CallerLimitsTest, ExportedGateFailsWithinTheLimitOfWhatItCarries) {
    for (Hostility h : {Hostility::dribble, Hostility::endless}) {
        serve(h);
        for (bool ask : {true, false}) {
            SCOPED_TRACE(std::string(nameOf(h)) + (ask ? ", update check" : ", download"));
            // A download with only a floor is never cut while bytes keep arriving, so endless
            // without ask would not end within the test.
            if (h == Hostility::endless && !ask) continue;  // moves above the floor: the benchmark's 1 GiB
            nettest::Call call{peer_.url("/update.xml")};
            call.ask = ask;
            const auto start = Clock::now();
            const nettest::Outcome o = nettest::download(call);
            EXPECT_EQ(o.rc, TOLM_FAIL);
            // The exported gate must leave the data pointer null on failure.
            EXPECT_TRUE(o.dataNull);
            const TransferKind kind = ask ? TransferKind::gateQuery : TransferKind::gateDownload;
            // With ask the bound is the query's total; without it, it is the download kind's floor
            // window in milliseconds.
            const Millis limit = ask ? totalOf(kind) : Millis(halvard::net::transferLimits(kind).floorSeconds * 1000);
            EXPECT_LT(since(start), limit + kSlack);
            EXPECT_TRUE(peer_.waitUntilIdle(Millis(5000))) << "the connection was left open";
            EXPECT_EQ(Callback::calls.exchange(0), ask ? 1 : 0);
        }
    }
}

}  // namespace
