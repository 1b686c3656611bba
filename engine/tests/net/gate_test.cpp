// The transport gate over plain HTTP against a loopback server: every result
// of the gate, the network state, the failure callback and the limits that
// keep hostile URLs and peers in check.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "free_port.h"
#include "gate_fixture.h"
#include "net/gate.h"
#include "tinyproxy.h"

namespace {

using nettest::Call;
using nettest::Callback;
using nettest::download;
using nettest::GateTest;
using nettest::Outcome;
using testkit::HttpServer;

// Puts a plain HTTP loopback server with the standard routes on top of GateTest's traced network.
class HttpGateTest : public GateTest {
protected:
    // The base SetUp runs first so the traced network exists before the server can take any
    // request.
    void SetUp() override {
        GateTest::SetUp();
        server_.start();
    }
    std::string url(const std::string& path) const { return server_.url(path); }
    // Reads the atomic counter that the pre-routing handler raises for every request the server
    // saw.
    int requests() const { return routes_.requests; }

    // Members are destroyed in reverse order, so declaring this first makes it the last to go.
    std::atomic<bool> released_{false};  // outlives the server and its handlers
    HttpServer server_;
    // Declared after server_ because it registers routes on it; start() in SetUp comes after both
    // exist.
    nettest::StandardRoutes routes_{server_};
};

TEST_F(HttpGateTest, ResultsOfPlainTransfers) {
    struct Case {
        const char* name;
        Call call;
        int rc;
        std::string data;
    } cases[] = {
        {"GET", {url("/hello")}, TOLM_OK, "hello world"},
        {"empty 200 is no data", {url("/empty")}, 1, ""},
        {"404", {url("/missing")}, TOLM_FAIL, ""},
        {"one redirect followed", {url("/redirect-once")}, TOLM_OK, "hello world"},
        {"two redirects refused", {url("/redirect-twice")}, TOLM_FAIL, ""},
        {"no such path", {url("/nowhere")}, TOLM_FAIL, ""},
    };
    // Data and dataNull must agree: an empty expected body means the gate returned a null pointer,
    // as with the empty 200.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome o = download(c.call);
        EXPECT_EQ(o.rc, c.rc);
        EXPECT_EQ(o.data, c.data);
        EXPECT_EQ(o.dataNull, c.data.empty());
    }
    // No Call in the table sets ask, so the count must still be zero after every case.
    EXPECT_EQ(Callback::calls, 0) << "nobody asked for the callback";
}

TEST_F(HttpGateTest, PostSendsTheBodyAndTheOneExtraHeader) {
    Call post{url("/echo")};
    post.header = "Content-Type: application/ocsp-request";
    // Five bytes including a zero, so the body can only arrive whole if it is sent by length
    // rather than up to a terminator.
    post.body = std::string("\x30\x03\x00\x01\x02", 5);
    Outcome o = download(post);
    EXPECT_EQ(o.rc, TOLM_OK);
    EXPECT_EQ(o.data, "header=application/ocsp-request;body=" + *post.body);

    Call get{url("/headers")};
    get.header = "X-Ostrova-Test: 42";
    o = download(get);
    EXPECT_EQ(o.rc, TOLM_OK);
    // /headers lists one header per line, so matching the trailing newline rules out a longer
    // value that merely starts with 42.
    EXPECT_NE(o.data.find("X-Ostrova-Test: 42\n"), std::string::npos);
}

TEST_F(HttpGateTest, ServerCredentialsOnlyWhenBothAreSet) {
    struct Case {
        const char* name;
        const char* user;
        const char* password;
        int rc;
    } cases[] = {
        {"both", nettest::kServerUser, nettest::kServerPassword, TOLM_OK},
        {"wrong password", nettest::kServerUser, "wrong", TOLM_FAIL},
        {"user only", nettest::kServerUser, nullptr, TOLM_FAIL},
        {"user and empty password", nettest::kServerUser, "", TOLM_FAIL},
        {"none", nullptr, nullptr, TOLM_FAIL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Call call{url("/basic")};
        call.user = c.user;
        call.password = c.password;
        // Only "both" passes. An empty password counts as missing, and without a full pair the
        // server answers 401.
        EXPECT_EQ(download(call).rc, c.rc);
    }
    // And a user without password sends no Authorization header at all.
    Call call{url("/headers")};
    call.user = nettest::kServerUser;
    EXPECT_EQ(download(call).data.find("Authorization"), std::string::npos);
}

TEST_F(HttpGateTest, OfflineFetchesNothingAndAsksNobody) {
    // Every state but 1 counts as offline: for 0, 2 and -1 the gate returns TOLM_OK with null data
    // and makes no request, even with ask set.
    for (int state : {0, 2, -1}) {
        SCOPED_TRACE(state);
        SET_NetworkState(state);
        EXPECT_EQ(GET_NetworkState(), state);
        const int before = requests();
        Call call{url("/missing")};
        call.ask = true;
        Outcome o = download(call);
        EXPECT_EQ(o.rc, TOLM_OK);
        EXPECT_TRUE(o.dataNull);
        EXPECT_EQ(requests(), before);
    }
    EXPECT_EQ(Callback::calls, 0);
}

TEST_F(HttpGateTest, CallbackIsAskedExactlyWhenTheCallerWantsItAndTheResultIsNotZero) {
    const int refusedPort = testkit::freeTcpPort();
    struct Case {
        const char* name;
        std::string url;
        bool ask;
        int rc;
        int calls;
    } cases[] = {
        {"404 asked", url("/missing"), true, TOLM_FAIL, 1},
        {"404 not asked", url("/missing"), false, TOLM_FAIL, 0},
        {"no data asked", url("/empty"), true, 1, 1},
        {"refused connection asked", "http://127.0.0.1:" + std::to_string(refusedPort) + "/", true, TOLM_FAIL, 1},
        {"ldap asked", "ldap://127.0.0.1:1/cn=x?certificateRevocationList;binary", true, 1, 1},
        {"success asked", url("/hello"), true, TOLM_OK, 0},
    };
    // With answer 0 the callback leaves the state at 1, so every case still connects; the state
    // check in the loop proves it.
    Callback::answer = 0;  // keep the library online throughout
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Counted per case. The callback fires only when ask is set and the result is not zero,
        // and that includes 1, the no-data result of /empty and of LDAP.
        Callback::calls = 0;
        Call call{c.url};
        call.ask = c.ask;
        EXPECT_EQ(download(call).rc, c.rc);
        EXPECT_EQ(Callback::calls, c.calls);
        EXPECT_EQ(GET_NetworkState(), 1);
    }
}

// Callback::answer is not set here. The callback's reply sets the state to 0, and then a fetch
// returns TOLM_OK with null data without contacting the server.
TEST_F(HttpGateTest, AnAnswerOfOneTakesTheLibraryOffline) {
    Call call{url("/missing")};
    call.ask = true;
    EXPECT_EQ(download(call).rc, TOLM_FAIL);
    EXPECT_EQ(Callback::calls, 1);
    EXPECT_EQ(GET_NetworkState(), 0);
    const int before = requests();
    Outcome o = download(Call{url("/hello")});
    EXPECT_EQ(o.rc, TOLM_OK);
    EXPECT_TRUE(o.dataNull);
    EXPECT_EQ(requests(), before);
    // Offline lasts until the state is set back explicitly.
    SET_NetworkState(1);
    EXPECT_EQ(download(Call{url("/hello")}).data, "hello world");
}

TEST_F(HttpGateTest, NullCallbackRestoresTheDefaultWhichGoesOffline) {
    // Null replaces the traced callback, so Callback::calls stays zero, while the library's own
    // default still sets the state to 0.
    SET_NetworkFunction(nullptr);
    Call call{url("/missing")};
    call.ask = true;
    EXPECT_EQ(download(call).rc, TOLM_FAIL);
    EXPECT_EQ(Callback::calls, 0);
    EXPECT_EQ(GET_NetworkState(), 0);
}

TEST_F(HttpGateTest, RefusedArguments) {
    Call noUrl;
    noUrl.nullUrl = true;
    noUrl.ask = true;
    // A null URL fails even with ask set.
    EXPECT_EQ(download(noUrl).rc, TOLM_FAIL);
    unsigned int size = 0;
    unsigned char* data = nullptr;
    const std::string hello = url("/hello");
    // A null data pointer and a null size pointer each fail on their own, with every other
    // argument empty.
    EXPECT_EQ(URL_Download_v2(hello.c_str(), nullptr, &size, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, false, false, nullptr),
              TOLM_FAIL);
    EXPECT_EQ(URL_Download_v2(hello.c_str(), &data, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, false, false, nullptr),
              TOLM_FAIL);
}

TEST_F(HttpGateTest, OnlyHttpAndHttpsAreSpoken) {
    // A real file is written, so null data in the file cases shows the scheme was refused and not
    // that the file was missing.
    testkit::writeFile(dir_.file("local.txt"), "local secret");
    // Added after start(); the handler captures this to build the file URL from the test's
    // directory.
    server_.routes().Get("/to-file", [this](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("file://" + dir_.file("local.txt"));
    });
    struct Case {
        const char* name;
        std::string url;
    } cases[] = {
        {"file URL", "file://" + dir_.file("local.txt")},
        {"redirect to a file URL", url("/to-file")},
        {"ftp URL", "ftp://127.0.0.1:1/x"},
        {"dict URL", "dict://127.0.0.1:1/x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome o = download(Call{c.url});
        EXPECT_EQ(o.rc, TOLM_FAIL);
        EXPECT_TRUE(o.dataNull);
    }
}

TEST_F(HttpGateTest, PlainHttpWithACaFileIsRefusedBeforeAnyConnection) {
    // The CA file exists, so the refusal comes from the http scheme and not from a bad file. Zero
    // requests shows nothing reached the server.
    testkit::writeFile(dir_.file("ca.pem"), "not used");
    const std::string ca = dir_.file("ca.pem");
    Call call{url("/hello")};
    call.caFile = ca.c_str();
    EXPECT_EQ(download(call).rc, TOLM_FAIL);
    EXPECT_EQ(requests(), 0);
}

TEST_F(HttpGateTest, LdapUrlsGoToTheLdapFetch) {
    // Nothing listens on the URL's port: had it gone to libcurl, the result
    // would be -1, not "no data".
    const std::string ldap =
        "ldap://127.0.0.1:" + std::to_string(testkit::freeTcpPort()) + "/cn=CA,o=Test?certificateRevocationList;binary";
    Outcome o = download(Call{ldap});
    EXPECT_EQ(o.rc, 1);
    EXPECT_TRUE(o.dataNull);
}

TEST_F(HttpGateTest, ProxyVariablesOfTheEnvironmentAreIgnored) {
    // Five proxy variables point at a live local proxy. The request went direct only if neither
    // the echoed headers nor the proxy's log show it.
    testkit::Tinyproxy proxy;
    const std::string address = "http://127.0.0.1:" + proxy.portText();
    for (const char* name : {"http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"})
        setenv(name, address.c_str(), 1);
    Outcome o = download(Call{url("/headers")});
    // Unset right after the call so later tests run without them.
    for (const char* name : {"http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"}) unsetenv(name);
    EXPECT_EQ(o.rc, TOLM_OK);
    EXPECT_EQ(o.data.find("tinyproxy"), std::string::npos) << o.data;
    EXPECT_EQ(proxy.log().find("/headers"), std::string::npos);
}

TEST_F(HttpGateTest, ConnectTimesOutAfterThreeSeconds) {
    // A listener with a full backlog accepts no connection, so the connect can only end by the
    // gate's own timeout.
    testkit::FullBacklogListener listener;
    Call call{"http://127.0.0.1:" + std::to_string(listener.port()) + "/"};
    call.ask = true;
    Callback::answer = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(download(call).rc, TOLM_FAIL);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(Callback::calls, 1);
    const std::string text = log();
    // The log entry names the failing function and the timeout message; 28 is libcurl's timeout
    // code.
    EXPECT_NE(text.find("Function:get_from_uri2\n\tMessage: Errore Time Out Connection\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\tMessage: Errore Curl 28\n"), std::string::npos) << text;
}

TEST_F(HttpGateTest, ErrorNumberIsLogged) {
    // Each failure logs its libcurl code: 22 for an HTTP error status, 47 for too many redirects.
    EXPECT_EQ(download(Call{url("/missing")}).rc, TOLM_FAIL);
    EXPECT_NE(log().find("\tMessage: Errore Curl 22\n"), std::string::npos);
    EXPECT_EQ(download(Call{url("/redirect-twice")}).rc, TOLM_FAIL);
    EXPECT_NE(log().find("\tMessage: Errore Curl 47\n"), std::string::npos);
}

// The internal gate, whose callers' limits the tests can shrink.
TEST_F(HttpGateTest, ReplyCapIsCountedAsBytesArrive) {
    struct Case {
        size_t bytes;
        int rc;
    } cases[] = {{1000, TOLM_OK}, {1001, TOLM_FAIL}, {200000, TOLM_FAIL}};
    // With a cap of 1000, exactly 1000 bytes pass and 1001 fail. On failure the buffer is left
    // empty, not holding a partial reply.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        const std::string u = url("/big/" + std::to_string(c.bytes));
        halvard::net::FetchRequest request;
        request.url = u.c_str();
        request.maxBytes = 1000;
        halvard::net::FetchBuffer out;
        EXPECT_EQ(halvard::net::gate(request, false, &out), c.rc);
        EXPECT_EQ(out.size(), c.rc == TOLM_OK ? c.bytes : 0u);
    }
    // The library cap is at least 256 MiB (256 << 20). The exported cap is larger still but below
    // 2^32, so a reply size fits the exported unsigned int.
    static_assert(halvard::net::kLibraryFetchCap >= size_t{256} << 20);
    static_assert(halvard::net::kExportedGateCap > halvard::net::kLibraryFetchCap);
    static_assert(halvard::net::kExportedGateCap < (size_t{1} << 32));
}

TEST_F(HttpGateTest, ALargeReplyArrivesWhole) {
    // Twenty million bytes must arrive whole through the exported gate, under its cap.
    Outcome o = download(Call{url("/big/20000000")});
    EXPECT_EQ(o.rc, TOLM_OK);
    EXPECT_EQ(o.data, std::string(20000000, 'x'));
}

TEST_F(HttpGateTest, AStalledTransferFails) {
    server_.routes().Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
        // Sends one byte, then holds the chunk open for up to 200 sleeps of 50 ms (10 seconds)
        // unless released_ is set. With stallSeconds 1 the gate gives up long before that.
        res.set_chunked_content_provider("text/plain", [this](size_t offset, httplib::DataSink& sink) {
            if (offset == 0) return sink.write("a", 1);
            for (int i = 0; i < 200 && !released_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            sink.done();
            return true;
        });
    });
    const std::string u = url("/stall");
    halvard::net::FetchRequest request;
    request.url = u.c_str();
    request.stallSeconds = 1;
    halvard::net::FetchBuffer out;
    EXPECT_EQ(halvard::net::gate(request, false, &out), TOLM_FAIL);
    EXPECT_TRUE(out.empty());
    // Set after the gate returns, so the server thread can end its stalled response and the server
    // can shut down.
    released_ = true;
    EXPECT_NE(log().find("\tMessage: Errore Curl 28\n"), std::string::npos);
}

}  // namespace
