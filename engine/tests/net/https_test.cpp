// https through the gate: the caller's CA file as the only trust (PEM or
// DER), the default store otherwise, host names, and where redirects may go.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>

#include "gate_fixture.h"
#include "pki_kit.h"
#include "tinyproxy.h"

namespace {

using nettest::Call;
using nettest::download;
using nettest::Outcome;
using testkit::HttpServer;

// Two unrelated CAs; the servers hold certificates of the first.
struct Pki {
    // Declared first, so the directory exists before the constructor body writes files into it.
    testkit::TempDir dir;
    testkit::Credential rootA = testkit::makeRoot("Ostrova Net Test Root A");
    testkit::Credential rootB = testkit::makeRoot("Ostrova Net Test Root B");
    testkit::Credential server = testkit::makeServer(rootA);
    testkit::Credential otherHost;
    // otherHost is also issued by rootA but names only elsewhere.example. The host-name check can
    // then fail while the trust check passes.
    Pki() {
        testkit::CertSpec spec;
        spec.subject = {{"CN", "elsewhere.example"}};
        spec.keyUsage = testkit::kDigitalSignature | testkit::kKeyEncipherment;
        spec.extendedKeyUsage = {"serverAuth"};
        spec.altNames = {{testkit::AltName::Dns, "elsewhere.example"}};
        otherHost = rootA.issue(spec);
        rootA.writeCertPem(file("rootA.pem"));
        rootA.writeCertDer(file("rootA.der"));
        rootB.writeCertPem(file("rootB.pem"));
        // rootB comes first, so the bundle case only passes if the gate reads past the first
        // certificate.
        testkit::writeChainPem(file("bundle.pem"), {&rootB, &rootA});
        server.writeCertPem(file("server.pem"));
        server.writeKeyPem(file("server.key"));
        otherHost.writeCertPem(file("other.pem"));
        otherHost.writeKeyPem(file("other.key"));
        // A PEM header over invalid content, used for a malformed CA file that must fail.
        testkit::writeFile(file("garbage.pem"), "-----BEGIN CERTIFICATE-----\nnot base64\n");
    }
    std::string file(const std::string& name) const { return dir.file(name); }
};

class HttpsGateTest : public nettest::GateTest {
protected:
    // The keys and files are made once for the whole suite and shared by every test; each test
    // still gets its own servers.
    static void SetUpTestSuite() { pki_ = new Pki(); }
    static void TearDownTestSuite() {
        delete pki_;
        pki_ = nullptr;
    }
    // Each server gets its own StandardRoutes so tests can tell which one was reached. /to-http is
    // added before the TLS server starts.
    void SetUp() override {
        GateTest::SetUp();
        plain_ = std::make_unique<HttpServer>();
        plainRoutes_ = std::make_unique<nettest::StandardRoutes>(*plain_);
        plain_->start();
        tls_ = std::make_unique<HttpServer>(pki_->file("server.pem"), pki_->file("server.key"));
        tlsRoutes_ = std::make_unique<nettest::StandardRoutes>(*tls_);
        const std::string plainHello = plain_->url("/hello");
        tls_->routes().Get("/to-http", [plainHello](const httplib::Request&, httplib::Response& res) {
            res.set_redirect(plainHello);
        });
        tls_->start();
    }
    // Both servers are destroyed before the base TearDown closes the trace and scans the log.
    void TearDown() override {
        tls_.reset();
        plain_.reset();
        GateTest::TearDown();
    }
    std::string ca(const char* name) const { return pki_->file(name); }

    static Pki* pki_;
    std::unique_ptr<HttpServer> plain_, tls_;
    std::unique_ptr<nettest::StandardRoutes> plainRoutes_, tlsRoutes_;
};

Pki* HttpsGateTest::pki_ = nullptr;

// Percent-encodes all but letters, digits and . - _ so a full URL fits in the to parameter: ':'
// (0x3A) becomes %3A from hex[3] and hex[10], and '/' becomes %2F.
std::string escapeQuery(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (isalnum(c) || c == '.' || c == '-' || c == '_') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

TEST_F(HttpsGateTest, TheCaFileIsTheOnlyTrust) {
    const std::string a = ca("rootA.pem"), aDer = ca("rootA.der"), b = ca("rootB.pem"), bundle = ca("bundle.pem"),
                      missing = ca("none.pem"), garbage = ca("garbage.pem");
    struct Case {
        const char* name;
        const char* caFile;
        int rc;
    } cases[] = {
        {"issuer, PEM", a.c_str(), TOLM_OK},
        {"issuer, DER", aDer.c_str(), TOLM_OK},
        {"bundle holding the issuer second", bundle.c_str(), TOLM_OK},
        {"another CA", b.c_str(), TOLM_FAIL},
        {"no CA file: the default store does not know the issuer", nullptr, TOLM_FAIL},
        {"missing file", missing.c_str(), TOLM_FAIL},
        {"not a certificate", garbage.c_str(), TOLM_FAIL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Call call{tls_->url("/hello")};
        call.caFile = c.caFile;
        Outcome o = download(call);
        EXPECT_EQ(o.rc, c.rc);
        EXPECT_EQ(o.data, c.rc == TOLM_OK ? "hello world" : "");
    }
    // Three is the number of TOLM_OK rows; each failed check ends the exchange before /hello is
    // requested.
    EXPECT_EQ(tlsRoutes_->requests, 3) << "a failed check sends no request";
}

TEST_F(HttpsGateTest, TheHostNameMustMatchTheCertificate) {
    // Signed by the trusted root but named for elsewhere.example while the URL names the loopback
    // address, so only the name check can fail it.
    HttpServer other(pki_->file("other.pem"), pki_->file("other.key"));
    nettest::StandardRoutes routes(other);
    other.start();
    const std::string a = ca("rootA.pem");
    Call call{other.url("/hello")};
    call.caFile = a.c_str();
    EXPECT_EQ(download(call).rc, TOLM_FAIL);
    EXPECT_EQ(routes.requests, 0);
}

TEST_F(HttpsGateTest, WithACaFileRedirectsStayOnHttps) {
    const std::string a = ca("rootA.pem");
    // The targets are encoded so their own scheme, host and port survive inside the query string.
    const std::string toHttp = tls_->url("/redirect-307?to=" + escapeQuery(plain_->url("/echo")));
    const std::string toHttps = tls_->url("/redirect-307?to=" + escapeQuery(tls_->url("/echo")));
    struct Case {
        const char* name;
        std::string url;
        bool post;
        int rc;
    } cases[] = {
        {"GET redirected to http", tls_->url("/to-http"), false, TOLM_FAIL},
        {"POST 307 to http", toHttp, true, TOLM_FAIL},
        {"POST 307 to https", toHttps, true, TOLM_OK},
        {"GET redirected on https", tls_->url("/redirect-once"), false, TOLM_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Call call{c.url};
        call.caFile = a.c_str();
        if (c.post) call.body = "request body";
        EXPECT_EQ(download(call).rc, c.rc);
    }
    // Zero requests on the plain server shows each http redirect was refused before it was
    // followed.
    EXPECT_EQ(plainRoutes_->requests, 0) << "nothing reached the plain server";

    // Without a CA file a redirect to http is still followed.
    tls_.reset();
    // This server is plain HTTP, so the call below passes no CA file.
    HttpServer open;
    nettest::StandardRoutes routes(open);
    const std::string plainHello = plain_->url("/hello");
    open.routes().Get("/to-http",
                      [plainHello](const httplib::Request&, httplib::Response& res) { res.set_redirect(plainHello); });
    open.start();
    EXPECT_EQ(download(Call{open.url("/to-http")}).data, "hello world");
}

TEST_F(HttpsGateTest, AnyUrlButHttpsWithACaFileIsRefused) {
    const std::string a = ca("rootA.pem");
    std::string upper = tls_->url("/hello");
    // Only the first five characters change, turning https into HTTPS. That URL is refused with a
    // CA file, as is the plain http one.
    upper.replace(0, 5, "HTTPS");
    for (const std::string& u : {upper, plain_->url("/hello")}) {
        SCOPED_TRACE(u);
        Call call{u};
        call.caFile = a.c_str();
        EXPECT_EQ(download(call).rc, TOLM_FAIL);
    }
    EXPECT_EQ(tlsRoutes_->requests + plainRoutes_->requests, 0);
}

TEST_F(HttpsGateTest, PostWithHeaderOverTls) {
    const std::string a = ca("rootA.pem");
    Call call{tls_->url("/echo")};
    call.caFile = a.c_str();
    call.header = "Content-Type: application/timestamp-query";
    // The body starts with a zero byte, so it can only arrive whole if it is sent by length.
    call.body = std::string("\x00\xff", 2);
    EXPECT_EQ(download(call).data, "header=application/timestamp-query;body=" + *call.body);
}

TEST_F(HttpsGateTest, HttpsThroughAProxyIsATunnelCheckedAgainstTheCaFile) {
    testkit::Tinyproxy proxy;
    const std::string port = proxy.portText(), a = ca("rootA.pem"), b = ca("rootB.pem");
    // The same tunnel with two CA files: the certificate check runs end to end through the proxy,
    // so rootB fails even though the proxy connects.
    for (const auto& [caFile, rc] : {std::pair{a, TOLM_OK}, std::pair{b, TOLM_FAIL}}) {
        SCOPED_TRACE(caFile);
        Call call{tls_->url("/hello")};
        call.proxyHost = "127.0.0.1";
        call.proxyPort = port.c_str();
        call.caFile = caFile.c_str();
        EXPECT_EQ(download(call).rc, rc);
    }
    EXPECT_TRUE(proxy.sawConnect()) << proxy.log();
    // Only the rootA pass reaches /hello; the rootB attempt stops at the certificate check inside
    // the tunnel.
    EXPECT_EQ(tlsRoutes_->requests, 1);
}

}  // namespace
