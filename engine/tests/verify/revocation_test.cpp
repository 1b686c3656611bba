// The two answers together: the CRL cache (download and store, reuse,
// replacement of a failing CRL), the offline results, and which failures may
// ask to go offline.
#include <string>

#include "db/crl_cache.h"
#include "openssl_ocsp.h"
#include "revocation_fixture.h"

namespace revtest {
namespace {

using testkit::Credential;
using testkit::CrlSpec;

constexpr int64_t kDay = 86400;

std::string expiredCrl(const Credential& issuer, int64_t issuedDaysAgo = 10) {
    CrlSpec spec;
    spec.lastUpdate = time(nullptr) - issuedDaysAgo * kDay;
    spec.nextUpdate = time(nullptr) - kDay;
    return testkit::makeCrlDer(issuer, spec);
}

halvard::X509CrlPtr crlFromDer(const std::string& der) {
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    return halvard::X509CrlPtr(d2i_X509_CRL(nullptr, &p, static_cast<long>(der.size())));
}

TEST_F(RevocationTest, TheCacheIsFilledReusedAndReplaced) {
    HttpPeer peer;
    const std::string current = testkit::makeCrlDer(*root_);
    peer.serveBytes("/crl", current);
    const Credential cert = certWith(peer.url("/crl"), "");

    // First check: nothing cached, downloaded and stored.
    EXPECT_EQ(check(cert).CrlStatus, TOLM_REV_GOOD);
    EXPECT_EQ(peer.hits("/crl"), 1);
    EXPECT_EQ(cachedCrl(cert), current);

    // Second check: from the cache, no download.
    EXPECT_EQ(check(cert).CrlStatus, TOLM_REV_GOOD);
    EXPECT_EQ(peer.hits("/crl"), 1);

    // A cached CRL that no longer checks out is replaced by a new download.
    const std::string stale = expiredCrl(*root_);
    ASSERT_EQ(halvard::saveCachedCrl(cert.cert(), crlFromDer(stale).get()), 0);
    EXPECT_EQ(cachedCrl(cert), stale);
    EXPECT_EQ(check(cert).CrlStatus, TOLM_REV_GOOD);
    EXPECT_EQ(peer.hits("/crl"), 2);
    EXPECT_EQ(cachedCrl(cert), current);

    // A download that is no better replaces the row all the same; the
    // answer stays unusable and nothing asks to go offline.
    peer.serveBytes("/crl", stale);
    ASSERT_EQ(halvard::saveCachedCrl(cert.cert(), crlFromDer(expiredCrl(*root_, 20)).get()), 0);
    EXPECT_EQ(check(cert).CrlStatus, TOLM_CRL_UNUSABLE);
    EXPECT_EQ(peer.hits("/crl"), 3);
    EXPECT_EQ(cachedCrl(cert), stale);
    EXPECT_EQ(Callback::calls, 0);
}

TEST_F(RevocationTest, OfflineNoRequestIsMade) {
    HttpPeer peer;
    peer.serveBytes("/crl", testkit::makeCrlDer(*root_));
    peer.serveBytes("/crl-cached", testkit::makeCrlDer(*root_));
    const Credential uncached = certWith(peer.url("/crl"), peer.url("/ocsp"));
    const Credential cached = certWith(peer.url("/crl-cached"), peer.url("/ocsp"));
    const Credential noOcsp = certWith(peer.url("/crl-cached"), "");
    EXPECT_EQ(check(cached).CrlStatus, TOLM_REV_GOOD);
    const int ocspHits = peer.hits("/ocsp");

    SET_NetworkState(0);
    struct Case {
        const char* name;
        const Credential* cert;
        int crl;
    };
    const Case cases[] = {
        {"a download needed", &uncached, TOLM_CRL_OFFLINE},
        {"a usable cached CRL", &cached, TOLM_REV_GOOD},
        {"no OCSP address", &noOcsp, TOLM_REV_GOOD},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TOLM_CERT record = check(*c.cert);
        EXPECT_EQ(record.CrlStatus, c.crl);
        EXPECT_EQ(record.OcspStatus, TOLM_OCSP_OFFLINE);
    }
    EXPECT_EQ(peer.hits("/crl"), 0);
    EXPECT_EQ(peer.hits("/ocsp"), ocspHits);
    EXPECT_EQ(Callback::calls, 0);
}

TEST_F(RevocationTest, OnlyAFailedCrlDownloadAsksToGoOffline) {
    const std::string goodSerial = testkit::newSerial();
    const std::string otherSerial = testkit::newSerial();
    testkit::OpensslOcsp responder({root_, root_, {{testkit::hexOfSerial(goodSerial), false, 0, ""},
                                                   {testkit::hexOfSerial(otherSerial), false, 0, ""}}, false});
    HttpPeer peer;
    // OCSP fails (404) and the CRL download fails (404): only the second asks.
    const Credential bothFail = certWith(peer.url("/missing-crl"), peer.url("/missing-ocsp"));
    Callback::answer = 0;
    TOLM_CERT record = check(bothFail);
    EXPECT_EQ(record.OcspStatus, TOLM_OCSP_FAILED);
    EXPECT_EQ(record.CrlStatus, TOLM_CRL_UNUSABLE);
    EXPECT_EQ(Callback::calls, 1);
    // An answer of 0 keeps the library online.
    EXPECT_EQ(GET_NetworkState(), 1);

    // An answer of 1: this certificate still has its OCSP answer; the next
    // one of the same verification takes the offline road.
    Callback::answer = 1;
    const Credential first = certWith(peer.url("/missing-crl"), responder.url(), goodSerial);
    record = check(first);
    EXPECT_EQ(record.OcspStatus, TOLM_REV_GOOD);
    EXPECT_EQ(record.CrlStatus, TOLM_CRL_UNUSABLE);
    EXPECT_EQ(Callback::calls, 2);
    EXPECT_EQ(GET_NetworkState(), 0);

    const Credential next = certWith(peer.url("/missing-crl"), responder.url(), otherSerial);
    record = check(next);
    EXPECT_EQ(record.OcspStatus, TOLM_OCSP_OFFLINE);
    EXPECT_EQ(record.CrlStatus, TOLM_CRL_OFFLINE);
    EXPECT_EQ(Callback::calls, 2);
    EXPECT_EQ(peer.hits("/missing-crl"), 2);
}

}  // namespace
}  // namespace revtest
