// The LDAP fetch against a private slapd, directly and through microsocks,
// and against scripted or hanging peers for the bounds.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "capture_stdout.h"
#include "free_port.h"
#include "halvard.h"
#include "microsocks.h"
#include "net/fetch.h"
#include "pki_kit.h"
#include "revocation.h"
#include "scripted_peer.h"
#include "slapd.h"
#include "temp_dir.h"

namespace {

using halvard::net::FetchBuffer;
using halvard::net::FetchRequest;
using halvard::net::ldapFetch;
using halvard::net::Transport;

// Proxy password for the guarded microsocks. TearDown searches each test's trace log for it, so
// any path that writes SOCKS credentials to the log fails the test.
constexpr const char* kSocksPassword = "s0cks-pass-word";

// Copies the buffer's bytes exactly, zero bytes included, so DER CRLs compare byte for byte with
// the expected strings.
std::string text(const FetchBuffer& buffer) {
    return std::string(reinterpret_cast<const char*>(buffer.data()), buffer.size());
}

struct Fetched {
    int rc;
    std::string data;
};

// Runs one ldapFetch and returns its code with the bytes it collected. A maxBytes of 0 leaves the
// request's own cap as it is. request.url points into url, so url must outlive the call.
Fetched fetch(const std::string& url, const Transport& transport = {}, size_t maxBytes = 0) {
    FetchRequest request;
    request.url = url.c_str();
    request.transport = transport;
    if (maxBytes != 0) request.maxBytes = maxBytes;
    FetchBuffer out;
    const int rc = ldapFetch(request, &out);
    return {rc, text(out)};
}

struct Case {
    const char* name;
    std::string url;
    int rc;
    std::string data;
};

Transport socks(const std::string& port, const char* user = nullptr, const char* password = nullptr) {
    return Transport{nullptr, nullptr, nullptr, nullptr, "127.0.0.1", port.c_str(), user, password};
}

// One slapd per test with three entries: a CRL with its cn, an entry with
// two CRLs and an authority revocation list, and one without any list.
class LdapFetchTest : public ::testing::Test {
protected:
    // Builds the credential and CRLs once and shares them across every test. The second CRL has
    // lastUpdate two hours back and the third three hours back, so the three CRLs differ and their
    // order is visible in concatenated results.
    static void SetUpTestSuite() {
        root_ = new testkit::Credential(testkit::makeRoot("Ostrova LDAP Test CA"));
        crl_ = new std::string(testkit::makeCrlDer(*root_));
        testkit::CrlSpec other;
        other.lastUpdate = time(nullptr) - 7200;
        second_ = new std::string(testkit::makeCrlDer(*root_, other));
        other.lastUpdate = time(nullptr) - 10800;
        authority_ = new std::string(testkit::makeCrlDer(*root_, other));
    }
    // Frees what SetUpTestSuite allocated; the static pointers are null until it runs.
    static void TearDownTestSuite() {
        delete root_;
        delete crl_;
        delete second_;
        delete authority_;
    }

    // Each test gets a fresh slapd with the same three entries. The trace appender writes into
    // this test's temp dir at debug mode 3, so TearDown can scan everything the fetch logged.
    void SetUp() override {
        slapd_ = std::make_unique<testkit::Slapd>();
        slapd_->putCrl("ca1", *crl_);
        // Two CRL values and one authority list: a fetch of all attributes must return crl_, then
        // second_, then authority_, in that order.
        slapd_->put("cn=two,o=test", {{"objectClass", {"cRLDistributionPoint"}},
                                      {"cn", {"two"}},
                                      {"certificateRevocationList;binary", {*crl_, *second_}},
                                      {"authorityRevocationList;binary", {*authority_}}});
        // This entry has no binary attribute, so the fetch succeeds with no data rather than
        // failing.
        slapd_->put("cn=plain,o=test", {{"objectClass", {"cRLDistributionPoint"}}, {"cn", {"plain"}}});
        TRACE_setAppender(dir_.file("trace.log").c_str());
        TRACE_setDebugMode(3);
        SET_NetworkState(1);
    }
    // Turns tracing off before reading the log. EXPECT rather than ASSERT, so the password check
    // reports in every test, including ones that already failed.
    void TearDown() override {
        TRACE_setDebugMode(0);
        TRACE_setAppender(nullptr);
        EXPECT_EQ(testkit::readFile(dir_.file("trace.log")).find(kSocksPassword), std::string::npos)
            << "a password reached the log";
    }

    // Builds an ldap URL for this test's slapd, with its host and port in front of the given DN
    // and query.
    std::string url(const std::string& rest) const { return slapd_->url(rest); }

    static testkit::Credential* root_;
    static std::string* crl_;
    static std::string* second_;
    static std::string* authority_;
    testkit::TempDir dir_;
    std::unique_ptr<testkit::Slapd> slapd_;
};

testkit::Credential* LdapFetchTest::root_ = nullptr;
std::string* LdapFetchTest::crl_ = nullptr;
std::string* LdapFetchTest::second_ = nullptr;
std::string* LdapFetchTest::authority_ = nullptr;

TEST_F(LdapFetchTest, CollectsTheBinaryValuesOfTheBaseEntry) {
    // Needed only for the hand-built URLs that change the scheme or host but still point at this
    // slapd.
    const std::string port = std::to_string(slapd_->port());
    // Each case fixes both the return code and the bytes. OK with empty data means an entry that
    // was found but held nothing; TOLM_FAIL covers missing entries, unsupported schemes, bad hosts
    // and a port with no listener.
    const Case cases[] = {
        {"the attribute the URL names", url("cn=ca1,o=test?certificateRevocationList;binary"), TOLM_OK, *crl_},
        {"all attributes: the cn is left out", url("cn=ca1,o=test"), TOLM_OK, *crl_},
        {"every ;binary value, in order", url("cn=two,o=test"), TOLM_OK, *crl_ + *second_ + *authority_},
        {"an entry without a list", url("cn=plain,o=test"), TOLM_OK, ""},
        // The entries below o=test hold CRLs; only o=test itself is searched.
        {"the URL's scope is not used", url("o=test?certificateRevocationList;binary?sub"), TOLM_OK, ""},
        {"a filter that matches nothing", url("cn=ca1,o=test??base?(cn=other)"), TOLM_OK, ""},
        {"no such entry", url("cn=missing,o=test"), TOLM_FAIL, ""},
        {"ldaps is not spoken", "ldaps://127.0.0.1:" + port + "/cn=ca1,o=test", TOLM_FAIL, ""},
        {"ldapi is not spoken", "ldapi://%2Ftmp%2Fslapd.sock/cn=ca1,o=test", TOLM_FAIL, ""},
        {"no host", "ldap:///cn=ca1,o=test", TOLM_FAIL, ""},
        {"a host that is a list of servers", "ldap://127.0.0.1%20127.0.0.1:" + port + "/cn=ca1,o=test", TOLM_FAIL, ""},
        {"not an LDAP URL", "ldapx://127.0.0.1:" + port + "/cn=ca1,o=test", TOLM_FAIL, ""},
        {"nothing listens", "ldap://127.0.0.1:" + std::to_string(testkit::freeTcpPort()) + "/cn=ca1,o=test", TOLM_FAIL,
         ""},
    };
    // SCOPED_TRACE tags each failure with its case name; EXPECT lets all cases run after one
    // fails.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Fetched got = fetch(c.url);
        EXPECT_EQ(got.rc, c.rc);
        EXPECT_EQ(got.data, c.data);
    }
}

// The exported download call returns 0 when it hands over data and 1 for both an empty entry and a
// failed search.
TEST_F(LdapFetchTest, TheGateHandsOverValuesAndCallsEverythingElseNoData) {
    const Case cases[] = {
        {"a CRL", url("cn=ca1,o=test"), 0, *crl_},
        {"no value", url("cn=plain,o=test"), 1, ""},
        {"a failed search", url("cn=missing,o=test"), 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned char* data = nullptr;
        unsigned int size = 0;
        // Only the URL and the two out-parameters are given; every other argument is null, 0 or
        // false.
        const int rc =
            URL_Download_v2(c.url.c_str(), &data, &size, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr, 0, false, false, nullptr);
        EXPECT_EQ(rc, c.rc);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), c.data);
        // Data must be null exactly when nothing was returned, so BASE_free also receives null in
        // those cases.
        EXPECT_EQ(data == nullptr, c.data.empty());
        BASE_free(data);
    }
}

// A cap equal to one CRL's size still passes that CRL whole. cn=two holds three values, so a cap
// of crl_ plus second_ is exceeded by authority_. The whole fetch then fails with no data, not a
// truncated prefix.
TEST_F(LdapFetchTest, ValuesPastTheByteCapAreRefused) {
    EXPECT_EQ(fetch(url("cn=ca1,o=test"), {}, crl_->size()).data, *crl_);
    const Fetched over = fetch(url("cn=two,o=test"), {}, crl_->size() + second_->size());
    EXPECT_EQ(over.rc, TOLM_FAIL);
    EXPECT_EQ(over.data, "");
}

TEST_F(LdapFetchTest, ThroughMicrosocks) {
    // open accepts any client; guarded accepts only the reader login.
    testkit::Microsocks open;
    testkit::Microsocks guarded({"reader", kSocksPassword});
    // slapd listens on a port of its own, not 389: the proxy must be asked
    // for the port the URL names.
    EXPECT_EQ(fetch(url("cn=ca1,o=test"), socks(open.portText())).data, *crl_);
    // The guarded proxy is reached with the correct login and returns the same CRL.
    EXPECT_EQ(fetch(url("cn=ca1,o=test"), socks(guarded.portText(), "reader", kSocksPassword)).data, *crl_);

    struct Case {
        const char* name;
        std::string url;
        std::string port;
        const char* user;
        const char* password;
        const char* message;
    };
    // A port with nothing listening. It serves both as an unreachable directory behind the open
    // proxy and as an absent proxy.
    const std::string closed = std::to_string(testkit::freeTcpPort());
    // Each expected stderr line names the SOCKS stage that failed: the auth method, the user
    // login, the connect request, or the TCP connect to the proxy itself.
    const Case cases[] = {
        {"no user for a proxy that wants one", url("cn=ca1,o=test"), guarded.portText(), nullptr, nullptr,
         "socksldap: auth request refused by proxy server\n"},
        {"a wrong password", url("cn=ca1,o=test"), guarded.portText(), "reader", "wrong",
         "socksldap: user auth send error\n"},
        {"the proxy cannot reach the directory", "ldap://127.0.0.1:" + closed + "/cn=ca1,o=test", open.portText(),
         nullptr, nullptr, "socksldap: connect request refused by proxy server\n"},
        {"no proxy listens", url("cn=ca1,o=test"), closed, nullptr, nullptr, "socksldap: connect error\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Capture is scoped to one case, so each case's message is compared alone.
        testkit::CaptureStderr err;
        const Fetched got = fetch(c.url, socks(c.port, c.user, c.password));
        EXPECT_EQ(got.rc, TOLM_FAIL);
        EXPECT_EQ(got.data, "");
        EXPECT_EQ(err.text(), c.message);
    }

    // Without the proxy the same settings reach nothing: the fetch went
    // through it.
    const std::string port = open.portText();
    // Keeps the port text, then stops the open proxy. The same settings now fail with a connect
    // error, which shows the earlier success went through the proxy.
    open.stop();
    testkit::CaptureStderr err;
    EXPECT_EQ(fetch(url("cn=ca1,o=test"), socks(port)).rc, TOLM_FAIL);
    EXPECT_EQ(err.text(), "socksldap: connect error\n");
}

// The proxy is asked for the URL's port, 389 when the URL names none.
TEST(LdapFetchPorts, TheProxyIsAskedForTheUrlsPort) {
    struct Case {
        std::string url;
        std::string host;
        int port;
    };
    // The first URL names no port, so 389 is expected. The second names 3268 and must be passed on
    // unchanged.
    const Case cases[] = {
        {"ldap://directory.test/cn=x,o=test", "directory.test", 389},
        {"ldap://directory.test:3268/cn=x,o=test", "directory.test", 3268},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // The expected request ends with a host-length byte, the host, then the port high byte
        // first. 389 gives bytes 1 and 133 (256+133). 3268 gives 12 and 196 (12×256+196).
        std::string request = std::string("\x05\x01\x00\x03", 4) + static_cast<char>(c.host.size()) + c.host +
                              static_cast<char>(c.port >> 8) + static_cast<char>(c.port & 0xFF);
        // The script answers after the first 3 bytes and again after request.size() more bytes,
        // then closes. The fetch cannot finish, so only the bytes sent are checked.
        nettest::ScriptedPeer peer({{3, std::string("\x05\x00", 2)},
                                    {request.size(), std::string("\x05\x00\x00\x01\x7f\x00\x00\x01\x01\x85", 10)}},
                                   false, /*closeAtEnd=*/true);
        EXPECT_EQ(fetch(c.url, socks(peer.portText())).rc, TOLM_FAIL);
        // The peer must have received exactly the three greeting bytes followed by the request,
        // with nothing extra, so the port bytes show which port was asked for.
        EXPECT_EQ(peer.received(), std::string("\x05\x01\x00", 3) + request);
    }
}

TEST(LdapFetchBounds, ADirectoryThatNeverAcceptsOrNeverAnswers) {
    using Clock = std::chrono::steady_clock;
    testkit::FullBacklogListener hanging;
    nettest::ScriptedPeer silent({});
    struct Case {
        const char* name;
        int port;
        std::chrono::milliseconds atLeast;
    };
    // The lower bounds show each fetch waited out its own limit instead of failing at once. The 20
    // s ceiling shows the wait is still bounded.
    const Case cases[] = {
        {"never accepts: the network time-out", hanging.port(), std::chrono::milliseconds(2900)},
        {"accepts, never answers: the search time limit", silent.port(), std::chrono::milliseconds(1900)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = Clock::now();
        EXPECT_EQ(fetch("ldap://127.0.0.1:" + std::to_string(c.port) + "/cn=x,o=test").rc, TOLM_FAIL);
        // steady_clock keeps wall-clock changes out of the measured wait.
        const auto waited = Clock::now() - start;
        EXPECT_GE(waited, c.atLeast);
        EXPECT_LT(waited, std::chrono::seconds(20));
    }
}

}  // namespace
