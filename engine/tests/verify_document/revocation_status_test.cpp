// Revocation answers in the records of Tolm_VerifyDocument: revoked through
// the CRL (served over HTTP on loopback) and through OCSP (openssl ocsp on
// loopback), a verification at a date before the revocation, answers too
// old or too new for now, and the presets for the certificates the checks
// must not run for.
#include <gtest/gtest.h>

#include <string>

#include "crl_server.h"
#include "envelope_kit.h"
#include "http_server.h"
#include "openssl_ocsp.h"
#include "revocation.h"
#include "rootdb_kit.h"
#include "scoped_env.h"
#include "sntp_responder.h"
#include "verify_fixture.h"

namespace {

using namespace verifytest;
using testkit::CertSpec;
using testkit::TempDir;
namespace env = testkit::envelope;

using testkit::CrlServer;

class RevocationStatusTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testkit::rootdb::testAnchorAvailable()) GTEST_SKIP() << "built with a real root database anchor";
        SET_NetworkState(1);
        installation = std::make_unique<TrustedInstallation>(std::vector<const Credential*>{&root});
    }
    void TearDown() override { SET_NetworkState(1); }

    Credential signerWith(const std::string& serial, const std::string& crlUrl, const std::string& ocspUrl) {
        CertSpec spec = testkit::signerSpec("Olga", "Revoche", "TINIT-REVOCHE");
        spec.serial = serial;
        spec.notBefore = kNow - 30 * 86400;
        if (!crlUrl.empty()) spec.crlUrls = {crlUrl};
        if (!ocspUrl.empty()) spec.ocspUrls = {ocspUrl};
        return root.issue(spec);
    }
    std::string envelopeOf(const Credential& signer) {
        env::EnvelopeSpec spec;
        spec.content = "revocation";
        spec.signers = {&signer};
        halvard::PKCS7Ptr p7 = env::makeEnvelope(spec);
        return writeEnvelope(dir, "revocation.p7m", env::der(p7.get()));
    }
    static std::pair<int, int> statuses(const Outcome& out) {
        return {out.records[0].SignerCert.CrlStatus, out.records[0].SignerCert.OcspStatus};
    }

    Credential root = testkit::makeRoot("Revocation Root");
    TempDir dir;
    std::unique_ptr<TrustedInstallation> installation;
};

TEST_F(RevocationStatusTest, RevokedThroughTheCrl) {
    const std::string serial = testkit::newSerial();
    const time_t revokedAt = kNow - 10 * 86400;
    testkit::RevokedEntry entry{testkit::hexOfSerial(serial), revokedAt, -1};
    CrlServer crl(testkit::makeCrlDer(root, testkit::CrlSpec{{entry}}));
    const std::string path = envelopeOf(signerWith(serial, crl.url(), ""));

    struct Case {
        const char* name;
        int64_t date;
        int crlStatus;
    };
    const Case cases[] = {
        {"now", kNow, TOLM_REV_REVOKED},
        {"at the revocation", revokedAt, TOLM_REV_REVOKED},
        {"a day before it", revokedAt - 86400, TOLM_REV_GOOD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome out = verify(path, c.date);
        ASSERT_EQ(out.result, 1);
        EXPECT_EQ(out.records[0].SignatureOk, 1);
        EXPECT_EQ(out.records[0].SignerCert.CertRootOk, 1);
        EXPECT_EQ(statuses(out), std::make_pair(c.crlStatus, int{TOLM_OCSP_NO_ADDRESS}));
    }
    // Downloaded once into the cache, then read from there.
    EXPECT_EQ(crl.hits(), 1);
}

TEST_F(RevocationStatusTest, RevokedThroughOcsp) {
    const std::string revokedSerial = testkit::newSerial();
    const std::string heldSerial = testkit::newSerial();
    const std::string goodSerial = testkit::newSerial();
    const time_t revokedAt = kNow - 5 * 86400;
    testkit::OpensslOcspOptions options;
    options.ca = &root;
    options.signer = &root;
    options.index = {{testkit::hexOfSerial(revokedSerial), true, revokedAt, "keyCompromise"},
                     {testkit::hexOfSerial(heldSerial), true, revokedAt, "certificateHold"},
                     {testkit::hexOfSerial(goodSerial), false, 0, ""}};
    testkit::OpensslOcsp responder(options);

    struct Case {
        const char* name;
        std::string serial;
        int64_t date;
        int ocspStatus;
    };
    const Case cases[] = {
        {"revoked", revokedSerial, kNow, TOLM_REV_REVOKED},
        {"revoked, checked before it", revokedSerial, revokedAt - 86400, TOLM_REV_GOOD},
        {"on hold", heldSerial, kNow, TOLM_REV_SUSPENDED},
        {"good", goodSerial, kNow, TOLM_REV_GOOD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome out = verify(envelopeOf(signerWith(c.serial, "", responder.url())), c.date);
        ASSERT_EQ(out.result, 1);
        EXPECT_EQ(out.records[0].SignerCert.CertSignOk, 1);
        // No distribution point: no CRL in the cache, none to download.
        EXPECT_EQ(statuses(out), std::make_pair(int{TOLM_CRL_UNUSABLE}, c.ocspStatus));
    }
}

// Answers made now by the issuer root, the request's nonce echoed, whose
// this-update and next-update lie around the library's now (no time server
// answers in tests: the local clock). Fresh within five minutes of leeway;
// without a next update, at most seven days old; at a date in the past the
// answer is still judged against now.
TEST_F(RevocationStatusTest, OcspAnswersFreshAtNow) {
    constexpr long kMinute = 60, kDay = 86400;
    struct Case {
        const char* name;
        long thisUpdateAge;
        bool withNextUpdate;
        long nextUpdateAge;
        int64_t date;
        int ocspStatus;
    };
    const Case cases[] = {
        {"fresh, next update tomorrow", kMinute, true, -kDay, kNow, TOLM_REV_GOOD},
        {"400 days old, next update 399 days ago", 400 * kDay, true, 399 * kDay, kNow, TOLM_OCSP_FAILED},
        {"next update 10 minutes ago", kDay, true, 10 * kMinute, kNow, TOLM_OCSP_FAILED},
        {"next update 3 minutes ago", kDay, true, 3 * kMinute, kNow, TOLM_REV_GOOD},
        {"10 minutes old, no next update", 10 * kMinute, false, 0, kNow, TOLM_REV_GOOD},
        {"6 days old, no next update", 6 * kDay, false, 0, kNow, TOLM_REV_GOOD},
        {"8 days old, no next update", 8 * kDay, false, 0, kNow, TOLM_OCSP_FAILED},
        {"10 minutes in the future", -10 * kMinute, false, 0, kNow, TOLM_OCSP_FAILED},
        {"3 minutes in the future", -3 * kMinute, false, 0, kNow, TOLM_REV_GOOD},
        {"next update before this update", kMinute, true, 2 * kMinute, kNow, TOLM_OCSP_FAILED},
        {"fresh, verified a year ago", kMinute, false, 0, kNow - 365 * kDay, TOLM_REV_GOOD},
        {"400 days old, verified then", 400 * kDay, true, 399 * kDay, kNow - 400 * kDay, TOLM_OCSP_FAILED},
    };
    const Case* current = nullptr;
    int answered = 0;
    testkit::HttpServer server;
    server.routes().Post("/ocsp", [&](const httplib::Request& request, httplib::Response& response) {
        testkit::OcspReplySpec reply;
        reply.thisUpdateAge = current->thisUpdateAge;
        reply.withNextUpdate = current->withNextUpdate;
        reply.nextUpdateAge = current->nextUpdateAge;
        response.set_content(testkit::makeOcspResponseDer(request.body, root, reply), "application/ocsp-response");
        ++answered;
    });
    server.start();
    const std::string path = envelopeOf(signerWith(testkit::newSerial(), "", server.url("/ocsp")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        current = &c;
        const int before = answered;
        Outcome out = verify(path, c.date);
        ASSERT_EQ(out.result, 1);
        EXPECT_EQ(answered, before + 1);
        EXPECT_EQ(out.records[0].SignerCert.CertRootOk, 1);
        EXPECT_EQ(statuses(out), std::make_pair(int{TOLM_CRL_UNUSABLE}, c.ocspStatus));
    }

    // Now is the time server's when one answers: an answer fresh by the
    // local clock is eight days old by its time.
    testkit::SntpResponder sntp;
    sntp.setReply(testkit::SntpResponder::serverReply(testkit::SntpResponder::ntpSeconds(time(nullptr) + 8 * kDay)));
    testkit::ScopedEnv timeServer("OSTROVA_TIME_SERVER", sntp.address().c_str());
    const Case fresh = cases[4];
    current = &fresh;
    EXPECT_EQ(statuses(verify(path, kNow)), std::make_pair(int{TOLM_CRL_UNUSABLE}, int{TOLM_OCSP_FAILED}));
    EXPECT_GE(sntp.requestCount(), 1);
}

// Checks run only for a certificate the trusted root really signed.
TEST_F(RevocationStatusTest, NotCheckedWithoutATrustedIssuer) {
    CrlServer crl(testkit::makeCrlDer(root));
    Credential stranger = testkit::makeRoot("Unlisted Root");
    CertSpec spec = testkit::signerSpec("Pia", "Ignoti", "TINIT-IGNOTI");
    spec.crlUrls = {crl.url()};
    spec.ocspUrls = {crl.url()};
    Outcome out = verify(envelopeOf(stranger.issue(spec)));
    ASSERT_EQ(out.result, 1);
    EXPECT_EQ(out.records[0].SignerCert.CertRootOk, 0);
    EXPECT_EQ(statuses(out), std::make_pair(int{TOLM_CRL_NOT_CHECKED}, int{TOLM_OCSP_NOT_CHECKED}));
    EXPECT_EQ(crl.hits(), 0);

    // Offline: the cached CRL only, no OCSP request.
    Credential listed = signerWith(testkit::newSerial(), crl.url(), crl.url());
    SET_NetworkState(0);
    Outcome offline = verify(envelopeOf(listed));
    ASSERT_EQ(offline.result, 1);
    EXPECT_EQ(statuses(offline), std::make_pair(int{TOLM_CRL_OFFLINE}, int{TOLM_OCSP_OFFLINE}));
    EXPECT_EQ(crl.hits(), 0);
}

}  // namespace
