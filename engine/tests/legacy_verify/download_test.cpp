// URL_download, the older GET: error pages are data, at most one redirect,
// http and https only, the ENGINE_setProxy proxy used as given and nothing
// else (http_proxy is ignored), bounded like the gate, and deaf to the
// network state and the failure callback.
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "free_port.h"
#include "halvard.h"
#include "http_server.h"
#include "legacy_fixture.h"
#include "net/fetch.h"
#include "net/legacy_download.h"
#include "scoped_env.h"
#include "tinyproxy.h"
#include "traced_network.h"

namespace legacytest {
namespace {

const char* const kProxyUser = "carol";
const char* const kProxyPassword = "l3gacy-proxy-pw";

struct Outcome {
    int rc;
    bool dataNull;
    std::string data;
};

Outcome download(const char* url) {
    // The pointer and size start at values no call result would leave, so the Outcome shows
    // whether URL_download wrote both: a null buffer must come back with size 0, as checked below.
    unsigned char* data = reinterpret_cast<unsigned char*>(1);
    unsigned int size = 12345;
    const int rc = URL_download(url, &data, &size);
    // The bytes are copied out before the buffer is released, so callers compare plain strings and
    // no buffer outlives this function.
    Outcome o{rc, data == nullptr, data != nullptr ? std::string(reinterpret_cast<char*>(data), size) : ""};
    if (data == nullptr) {
        EXPECT_EQ(size, 0u);
    }
    BASE_free(data);
    return o;
}

// Each test gets a local HTTP server with fixed routes, started in SetUp, and a traced network
// whose call counter the callback test reads.
class UrlDownloadTest : public LegacyTest {
protected:
    void SetUp() override {
        LegacyTest::SetUp();
        // Held in an optional so TearDown can destroy it before the base class tears down.
        network_.emplace(dir_.file("trace.log"));
        server_.routes().Get("/hello", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("hello world", "text/plain");
        });
        server_.routes().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("no such page", "text/plain");
        });
        // A 200 with no body: the table expects return code 1 and a null buffer for it, not an
        // empty success.
        server_.routes().Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
        server_.routes().Get("/redirect-once",
                             [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/hello"); });
        // This route redirects to /redirect-once, which redirects to /hello, so the chain is two
        // hops; only one is followed, and the call fails.
        server_.routes().Get("/redirect-twice", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/redirect-once");
        });
        // The route sends one byte and then holds the connection open for up to 200 × 50 ms = 10
        // s, unless released_ is set, so the transfer stalls after its first byte.
        server_.routes().Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/plain", [this](size_t offset, httplib::DataSink& sink) {
                if (offset == 0) return sink.write("a", 1);
                for (int i = 0; i < 200 && !released_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
                sink.done();
                return true;
            });
        });
        server_.start();
    }
    void TearDown() override {
        // Set first, so a provider still sleeping in /stall stops waiting and the server can shut
        // down.
        released_ = true;
        network_.reset();
        LegacyTest::TearDown();
    }
    std::string url(const std::string& path) const { return server_.url(path); }

    std::optional<testkit::TracedNetwork> network_;
    testkit::HttpServer server_;
    std::atomic<bool> released_{false};
};

TEST_F(UrlDownloadTest, ResultsOfTheTransfer) {
    struct Case {
        const char* name;
        std::string url;
        int rc;
        std::string data;
    };
    // An empty expected data string means the buffer must come back null. The 404 row returns 0
    // with the page body, and freeTcpPort yields a port with no listener.
    const Case cases[] = {
        {"a page", url("/hello"), 0, "hello world"},
        {"an error page is data", url("/missing"), 0, "no such page"},
        {"an empty page", url("/empty"), 1, ""},
        {"one redirect is followed", url("/redirect-once"), 0, "hello world"},
        {"a second one is not", url("/redirect-twice"), 1, ""},
        {"file URLs are refused", "file://" + dir_.file("engine.log"), 1, ""},
        {"so are LDAP URLs", "ldap://127.0.0.1:1/cn=x", 1, ""},
        {"nobody listens", "http://127.0.0.1:" + std::to_string(testkit::freeTcpPort()) + "/", 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = download(c.url.c_str());
        EXPECT_EQ(o.rc, c.rc);
        EXPECT_EQ(o.dataNull, c.data.empty());
        EXPECT_EQ(o.data, c.data);
    }
    // A null URL, or null output pointers, return -1, which is distinct from the 1 of a transfer
    // that failed.
    const Outcome none = download(nullptr);
    EXPECT_EQ(none.rc, -1);
    EXPECT_TRUE(none.dataNull);
    EXPECT_EQ(URL_download(url("/hello").c_str(), nullptr, nullptr), -1);

    // For /hello the log holds the start record with the URL, then return code 0 and size 11, the
    // length of "hello world". The -1 record comes from the null-argument calls above.
    const std::string text = log();
    EXPECT_NE(text.find("Message type INFO: URL_download():URL_download::Inizio Download : " + url("/hello") + "\n"),
              std::string::npos);
    EXPECT_NE(
        text.find("Message type INFO: URL_download():Ritorno 0\nMessage type INFO: URL_download():Dimenzione 11\n"),
        std::string::npos);
    EXPECT_NE(text.find("Message type INFO: URL_download():Ritorno -1\n"), std::string::npos);
}

TEST_F(UrlDownloadTest, TheProxyTextAsGivenAndOnlyIt) {
    testkit::Tinyproxy open;
    std::optional<testkit::Tinyproxy> guarded;
    guarded.emplace(testkit::TinyproxyOptions{0, kProxyUser, kProxyPassword, {}});
    const std::string hello = url("/hello");
    // Whatever the environment says, no proxy unless one is set.
    const std::string closed = "http://127.0.0.1:" + std::to_string(testkit::freeTcpPort());
    // http_proxy names a port with nothing listening, so the direct fetch that follows succeeds
    // only if the variable is not read.
    testkit::ScopedEnv httpProxy("http_proxy", closed.c_str());
    EXPECT_EQ(download(hello.c_str()).data, "hello world");

    // The proxy is given as host:port with no scheme, and the open proxy's log must show the
    // request passed through it.
    ENGINE_setProxy(("127.0.0.1:" + open.portText()).c_str());
    EXPECT_EQ(download(hello.c_str()).data, "hello world");
    EXPECT_NE(open.log().find("/hello"), std::string::npos) << open.log();

    // A proxy that wants credentials: its refusal is the data until both are set.
    ENGINE_setProxy(("127.0.0.1:" + guarded->portText()).c_str());
    // The guarded proxy's refusal comes back as data rather than as a failure, so only the content
    // is compared.
    EXPECT_NE(download(hello.c_str()).data, "hello world");
    ENGINE_setProxyUser(kProxyUser);
    EXPECT_NE(download(hello.c_str()).data, "hello world") << "a user without a password sends no credentials";
    ENGINE_setProxyPassword(kProxyPassword);
    EXPECT_EQ(download(hello.c_str()).data, "hello world");

    // Cleared: direct again (the proxy is gone, so through it nothing would arrive).
    ENGINE_setProxy(nullptr);
    // Stopping the proxy after clearing it means success here can only come from a direct
    // connection.
    guarded.reset();
    EXPECT_EQ(download(hello.c_str()).data, "hello world");
    // Neither the proxy password nor any other credential text may appear in the engine log.
    EXPECT_EQ(log().find(kProxyPassword), std::string::npos);
}

TEST_F(UrlDownloadTest, HttpsIsVerifiedAgainstTheSystemStore) {
    // The server certificate is issued by the test root, so the handshake fails unless that root
    // is trusted by the system store.
    const testkit::Credential server = testkit::makeServer(*root_);
    server.writeCertPem(dir_.file("server.pem"));
    server.writeKeyPem(dir_.file("server.key"));
    testkit::HttpServer tls(dir_.file("server.pem"), dir_.file("server.key"));
    tls.routes().Get("/hello", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("hello world", "text/plain");
    });
    tls.start();
    // The test root is in no system store.
    const Outcome o = download(tls.url("/hello").c_str());
    // A failed verification is a failed transfer: return code 1 and a null buffer.
    EXPECT_EQ(o.rc, 1);
    EXPECT_TRUE(o.dataNull);
}

TEST_F(UrlDownloadTest, DeafToTheNetworkStateAndTheCallback) {
    // The outcomes are the same with the state at 0 and at 1, the getter reads back whatever was
    // set, and the traced network's callback count stays 0.
    SET_NetworkState(0);
    EXPECT_EQ(download(url("/hello").c_str()).data, "hello world");
    EXPECT_EQ(download(url("/redirect-twice").c_str()).rc, 1);
    EXPECT_EQ(GET_NetworkState(), 0);
    SET_NetworkState(1);
    EXPECT_EQ(download(url("/redirect-twice").c_str()).rc, 1);
    EXPECT_EQ(GET_NetworkState(), 1);
    EXPECT_EQ(testkit::TracedNetwork::calls, 0);
}

TEST_F(UrlDownloadTest, AStalledTransferFails) {
    const std::string u = url("/stall");
    // These checks cover the request that URL_download's code path builds: HTTP errors are not
    // failures, and the stall floor and byte cap are the library's shared constants.
    halvard::net::FetchRequest request = halvard::net::legacyDownloadRequest(u.c_str());
    EXPECT_FALSE(request.failOnHttpError);
    EXPECT_EQ(halvard::net::limitsOf(request).floorSeconds, halvard::net::kStallSeconds);
    EXPECT_EQ(halvard::net::limitsOf(request).maxBytes, halvard::net::kLibraryFetchCap);
    // Lowered to 1 s, so the /stall route, which holds for about 10 s after one byte, trips the
    // stall limit quickly. The fetch fails and leaves nothing in the buffer.
    request.stallSeconds = 1;
    halvard::net::FetchBuffer out;
    EXPECT_EQ(halvard::net::httpFetch(request, &out), TOLM_FAIL);
    EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace legacytest
