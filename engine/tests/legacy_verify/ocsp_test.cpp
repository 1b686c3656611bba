// The older OCSP check over its plain exchange: `openssl ocsp` for what a
// real responder answers, our own responses behind the HTTP server for what
// it never does, and peers that never answer, all within the exchange's
// bounds; no proxy, whatever is set.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "free_port.h"
#include "halvard.h"
#include "http_server.h"
#include "legacy_fixture.h"
#include "openssl_ocsp.h"
#include "revocation.h"
#include "scoped_env.h"
#include "verify/legacy_checks.h"

namespace legacytest {
namespace {

using testkit::Credential;
using testkit::OcspIndexEntry;
using testkit::OcspReplySpec;
using testkit::OpensslOcsp;

// A loopback listener that completes connections but never accepts, reads
// or writes: a peer that stays silent.
class SilentListener {
public:
    // Binding to port 0 lets the system choose a free port, which getsockname then reads back. The
    // kernel completes handshakes into the listen backlog of 8 without accept, so clients connect
    // but never hear anything.
    SilentListener() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(fd_, 8) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("silent listener");
        port_ = ntohs(address.sin_port);
    }
    ~SilentListener() { close(fd_); }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// It uses the steady clock so that a change of wall-clock time cannot distort the measured
// duration.
double secondsOf(const std::function<void()>& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class LegacyOcspTest : public LegacyTest {
protected:
    // The issuer is always the suite root. The default {} limits are used unless a test passes its
    // own.
    static int ocsp(const Credential& cert, const halvard::net::OcspExchangeLimits& limits = {}) {
        return halvard::legacy::ocspStatus(root_->cert(), cert.cert(), limits);
    }
};

TEST_F(LegacyOcspTest, StatusesFromOpensslOcsp) {
    struct Case {
        const char* name;
        bool listed;
        bool revoked;
        const char* reason;
        int expected;
        // Each case gets a fresh serial from this default member initializer, so no two cases
        // share an index entry.
        std::string serial = testkit::newSerial();
    };
    const Case cases[] = {
        {"good", true, false, "", 0},
        {"revoked", true, true, "keyCompromise", 1},
        {"revoked long ago, without a reason", true, true, "", 1},
        {"on hold", true, true, "certificateHold", 6},
        {"unknown", false, false, "", 4},
    };
    testkit::OpensslOcspOptions options{root_, root_, {}, false};
    // Only listed cases enter the responder's index, each revoked 400 days ago (400 × 86400 =
    // 34,560,000 s before now). The unlisted case must come back as 4.
    for (const auto& c : cases)
        if (c.listed)
            options.index.push_back(
                OcspIndexEntry{testkit::hexOfSerial(c.serial), c.revoked, time(nullptr) - 400 * 86400, c.reason});
    OpensslOcsp responder(options);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ocsp(certWith("", responder.url(), c.serial)), c.expected);
    }

    // A responder its CA did not certify.
    const Credential otherRoot = testkit::makeRoot("Ostrova Legacy Other CA");
    const Credential otherResponder = testkit::makeOcspResponder(otherRoot);
    const std::string serial = testkit::newSerial();
    OpensslOcsp foreign({root_, &otherResponder, {{testkit::hexOfSerial(serial), false, 0, ""}}, false});
    EXPECT_EQ(ocsp(certWith("", foreign.url(), serial)), -1);
    EXPECT_NE(log().find("Message type DEBUG: OCSP_validitycheck():Ritornato Codice 0\n"), std::string::npos);
}

TEST_F(LegacyOcspTest, RepliesThatDoNotAnswerTheRequest) {
    // It starts from a default spec, which answers good, and applies one change, so each case
    // differs from the good answer in a single field.
    auto spec = [](auto change) {
        OcspReplySpec s;
        change(s);
        return s;
    };
    struct Case {
        const char* name;
        OcspReplySpec reply;
        int expected;
    };
    const Case cases[] = {
        {"a good answer", {}, 0},
        {"no nonce", spec([](OcspReplySpec& s) { s.echoNonce = false; }), 4},
        {"another nonce", spec([](OcspReplySpec& s) { s.otherNonce = "0123456789abcdef"; }), 4},
        {"an answer about another certificate", spec([](OcspReplySpec& s) { s.otherCertificate = true; }), 4},
        {"not successful", spec([](OcspReplySpec& s) { s.responseStatus = OCSP_RESPONSE_STATUS_TRYLATER; }), 4},
        {"400 days old, next update 399 days ago", spec([](OcspReplySpec& s) {
             s.thisUpdateAge = 400 * 86400;
             s.withNextUpdate = true;
             s.nextUpdateAge = 399 * 86400;
         }),
         4},
        {"8 days old, no next update", spec([](OcspReplySpec& s) { s.thisUpdateAge = 8 * 86400; }), 4},
        {"10 minutes in the future", spec([](OcspReplySpec& s) { s.thisUpdateAge = -600; }), 4},
        {"3 minutes in the future", spec([](OcspReplySpec& s) { s.thisUpdateAge = -180; }), 0},
        {"revoked on hold", spec([](OcspReplySpec& s) {
             s.certStatus = V_OCSP_CERTSTATUS_REVOKED;
             s.reason = OCSP_REVOKED_STATUS_CERTIFICATEHOLD;
         }),
         6},
    };
    testkit::HttpServer server;
    // The handler reads current at request time. It must therefore point at a case before any
    // request reaches /ocsp; the loop sets it before each call.
    const OcspReplySpec* current = nullptr;
    server.routes().Post("/ocsp", [&](const httplib::Request& req, httplib::Response& res) {
        res.set_content(testkit::makeOcspResponseDer(req.body, *root_, *current), "application/ocsp-response");
    });
    server.routes().Post("/text", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("not an OCSP response", "text/plain");
    });
    server.start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        current = &c.reply;
        EXPECT_EQ(ocsp(certWith("", server.url("/ocsp"))), c.expected);
    }
    // A text body that does not parse, and an unregistered route answered by the server's own
    // error, are both reported as 4, the same as any failed exchange.
    EXPECT_EQ(ocsp(certWith("", server.url("/text"))), 4);
    EXPECT_EQ(ocsp(certWith("", server.url("/nowhere"))), 4);
}

TEST_F(LegacyOcspTest, AddressesThatNameNoResponder) {
    // No OCSP extension, a non-HTTP scheme and a null certificate all give 8. This is distinct
    // from 4, which the other tests get when an exchange was attempted and failed.
    EXPECT_EQ(ocsp(certWith("", "")), 8);
    EXPECT_EQ(ocsp(certWith("", "ldap://127.0.0.1:1/cn=ocsp")), 8);
    EXPECT_EQ(halvard::legacy::ocspStatus(root_->cert(), nullptr), 8);
}

TEST_F(LegacyOcspTest, PeersThatNeverAnswerAreLeftWithinTheBound) {
    testkit::FullBacklogListener neverAccepts;
    // With the default limits, a connection to a listener whose backlog is full must give up
    // between 2.5 and 6 seconds.
    const Credential hanging = certWith("", "http://127.0.0.1:" + std::to_string(neverAccepts.port()) + "/");
    const double connect = secondsOf([&] { EXPECT_EQ(ocsp(hanging), 4); });
    EXPECT_GE(connect, 2.5);
    EXPECT_LT(connect, 6.0);

    SilentListener silent;
    const Credential quiet = certWith("", "http://127.0.0.1:" + std::to_string(silent.port()) + "/");
    // Here the connection succeeds but nothing is ever sent back. With limits {3, 2} the wait must
    // end between 1.5 and 5 seconds, and the log must hold the line for a request that could not
    // be made.
    const double exchange = secondsOf([&] { EXPECT_EQ(ocsp(quiet, {3, 2}), 4); });
    EXPECT_GE(exchange, 1.5);
    EXPECT_LT(exchange, 5.0);
    EXPECT_NE(log().find("Message type DEBUG: OCSP_validitycheck():Impossibile eseguire la richiesta\n"),
              std::string::npos);
}

TEST_F(LegacyOcspTest, NoProxyWhateverIsSet) {
    const std::string serial = testkit::newSerial();
    OpensslOcsp responder({root_, root_, {{testkit::hexOfSerial(serial), false, 0, ""}}, false});
    const Credential cert = certWith("", responder.url(), serial);
    // The environment proxies and ENGINE_setProxy point at ports picked as free, where nothing
    // listens. A status of 0 therefore shows that the request went straight to the responder.
    const std::string closed = "http://127.0.0.1:" + std::to_string(testkit::freeTcpPort());
    testkit::ScopedEnv httpProxy("http_proxy", closed.c_str());
    testkit::ScopedEnv upperProxy("HTTP_PROXY", closed.c_str());
    EXPECT_EQ(ocsp(cert), 0);
    ENGINE_setProxy(("127.0.0.1:" + std::to_string(testkit::freeTcpPort())).c_str());
    EXPECT_EQ(ocsp(cert), 0);
    // The proxy INFO line is still logged even though the answer came directly.
    EXPECT_NE(log().find("Message type INFO: OCSP_validitycheck():usato proxy\n"), std::string::npos);
}

TEST_F(LegacyOcspTest, AnHttpsAddressGetsPlainHttpAndNoAnswer) {
    const Credential server = testkit::makeServer(*root_);
    server.writeCertPem(dir_.file("server.pem"));
    server.writeKeyPem(dir_.file("server.key"));
    // The server speaks TLS, while the older exchange sends plain HTTP to the https address. No
    // answer comes back, so the check gives 4 within limits {3, 5}.
    testkit::HttpServer tls(dir_.file("server.pem"), dir_.file("server.key"));
    tls.routes().Post("/ocsp", [&](const httplib::Request& req, httplib::Response& res) {
        res.set_content(testkit::makeOcspResponseDer(req.body, *root_), "application/ocsp-response");
    });
    tls.start();
    EXPECT_EQ(ocsp(certWith("", tls.url("/ocsp")), {3, 5}), 4);
}

}  // namespace
}  // namespace legacytest
