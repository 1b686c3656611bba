// The gate through tinyproxy: plain proxying, proxy credentials, CONNECT
// tunnels, the default proxy port, and the library's stored copy of the
// transport settings.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "free_port.h"
#include "gate_fixture.h"
#include "net/proxy_settings.h"
#include "tinyproxy.h"

namespace {

using nettest::Call;
using nettest::download;
using nettest::Outcome;
using testkit::Tinyproxy;
using testkit::TinyproxyOptions;

// True when the reply text contains "tinyproxy". For the routes that echo request headers, that
// marks a request the proxy forwarded.
bool proxied(const Outcome& o) { return o.data.find("tinyproxy") != std::string::npos; }

class ProxyGateTest : public nettest::GateTest {
protected:
    void SetUp() override {
        GateTest::SetUp();
        // The HTTP server starts after the base fixture's set-up.
        server_.start();
    }
    // call.proxyPort points into port_. Each call to through() overwrites port_, so only the most
    // recent Call's port stays valid.
    Call through(const Tinyproxy& proxy, const std::string& path) {
        Call call{server_.url(path)};
        port_ = proxy.portText();
        call.proxyHost = "127.0.0.1";
        call.proxyPort = port_.c_str();
        return call;
    }

    testkit::HttpServer server_;
    nettest::StandardRoutes routes_{server_};
    std::string port_;
};

TEST_F(ProxyGateTest, RequestsGoThroughTheConfiguredProxy) {
    Tinyproxy proxy;
    Outcome o = download(through(proxy, "/headers"));
    EXPECT_EQ(o.rc, TOLM_OK);
    EXPECT_TRUE(proxied(o)) << o.data;
    // The same path fetched directly must not show the proxy.
    EXPECT_FALSE(proxied(download(Call{server_.url("/headers")})));

    // no_proxy in the environment does not bypass a configured proxy.
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    o = download(through(proxy, "/headers"));
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
    EXPECT_TRUE(proxied(o)) << o.data;

    // A 404 behind the proxy is still a failure.
    EXPECT_EQ(download(through(proxy, "/missing")).rc, TOLM_FAIL);
}

TEST_F(ProxyGateTest, ProxyCredentialsOnlyWhenBothAreSet) {
    TinyproxyOptions options;
    options.user = nettest::kProxyUser;
    options.password = nettest::kProxyPassword;
    Tinyproxy proxy(options);
    struct Case {
        const char* name;
        const char* user;
        const char* password;
        bool tunnel;
        int rc;
    } cases[] = {
        {"both", nettest::kProxyUser, nettest::kProxyPassword, false, TOLM_OK},
        {"both, CONNECT", nettest::kProxyUser, nettest::kProxyPassword, true, TOLM_OK},
        {"none", nullptr, nullptr, false, TOLM_FAIL},
        {"user only", nettest::kProxyUser, nullptr, false, TOLM_FAIL},
        {"wrong password", nettest::kProxyUser, "wrong", false, TOLM_FAIL},
        {"none, CONNECT", nullptr, nullptr, true, TOLM_FAIL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Call call = through(proxy, "/echo");
        call.proxyUser = c.user;
        call.proxyPassword = c.password;
        // A body makes the request a POST, which is when the tunnel flag applies.
        call.body = "x";
        call.tunnel = c.tunnel;
        EXPECT_EQ(download(call).rc, c.rc);
    }
}

TEST_F(ProxyGateTest, PostWithTunnelUsesConnect) {
    TinyproxyOptions options;
    // The proxy allows CONNECT only to the server's port.
    options.connectPorts = {server_.port()};
    Tinyproxy proxy(options);
    // Echoes every request header, then the body, so the reply shows whether the proxy altered the
    // request.
    server_.routes().Post("/post-headers", [](const httplib::Request& req, httplib::Response& res) {
        std::string text;
        for (const auto& h : req.headers) text += h.first + ": " + h.second + "\n";
        res.set_content(text + "body=" + req.body, "text/plain");
    });

    Call tunnel = through(proxy, "/post-headers");
    tunnel.body = "payload";
    tunnel.tunnel = true;
    Outcome o = download(tunnel);
    EXPECT_EQ(o.rc, TOLM_OK);
    EXPECT_NE(o.data.find("body=payload"), std::string::npos);
    // Through a CONNECT tunnel the proxy cannot add headers, so the reply does not mention it.
    EXPECT_FALSE(proxied(o)) << "a tunnel passes the request untouched";
    EXPECT_TRUE(proxy.sawConnect()) << proxy.log();

    Call plainPost = through(proxy, "/post-headers");
    plainPost.body = "payload";
    // The same POST without the tunnel flag is forwarded and shows the proxy.
    EXPECT_TRUE(proxied(download(plainPost)));

    // The tunnel flag has no effect on a GET.
    Call get = through(proxy, "/headers");
    get.tunnel = true;
    EXPECT_TRUE(proxied(download(get)));
}

TEST_F(ProxyGateTest, TunnelToAPortTheProxyRefusesFails) {
    TinyproxyOptions options;
    // CONNECT is allowed only to an unused port, so the tunnel to the server is refused.
    options.connectPorts = {testkit::freeTcpPort()};
    Tinyproxy proxy(options);
    Call call = through(proxy, "/echo");
    call.body = "x";
    call.tunnel = true;
    EXPECT_EQ(download(call).rc, TOLM_FAIL);
}

// Tries to bind loopback on the port with SO_REUSEADDR, as tinyproxy does, so the test can skip
// rather than clash with another listener.
bool portFree(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);  // as tinyproxy binds
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

TEST_F(ProxyGateTest, ProxyWithoutPortUses8080) {
    if (!portFree(8080)) GTEST_SKIP() << "127.0.0.1:8080 is taken";
    TinyproxyOptions options;
    options.port = 8080;
    Tinyproxy proxy(options);
    // A null port and an empty port must both fall back to 8080.
    for (const char* port : {static_cast<const char*>(nullptr), ""}) {
        Call call{server_.url("/headers")};
        call.proxyHost = "127.0.0.1";
        call.proxyPort = port;
        EXPECT_TRUE(proxied(download(call)));
    }
}

TEST_F(ProxyGateTest, StoredTransportIsACopyUntilReplaced) {
    // Locals that are changed after the call, to show the library kept its own copies.
    std::string host = "127.0.0.1", port = "3128", user = nettest::kProxyUser, password = nettest::kProxyPassword;
    // Returns 1. The empty SOCKS user stays empty and the null SOCKS password stays null, so empty
    // and null are kept distinct.
    EXPECT_EQ(
        Tolm_SetProxy(host.c_str(), port.c_str(), user.c_str(), password.c_str(), "socks.local", "1080", "", nullptr),
        1);
    host.assign("changed");
    password.assign("changed");
    halvard::net::Transport t = halvard::net::storedTransport();
    EXPECT_STREQ(t.proxyHost, "127.0.0.1");
    EXPECT_STREQ(t.proxyPort, "3128");
    EXPECT_STREQ(t.proxyUser, nettest::kProxyUser);
    EXPECT_STREQ(t.proxyPassword, nettest::kProxyPassword);
    EXPECT_STREQ(t.socksHost, "socks.local");
    EXPECT_STREQ(t.socksPort, "1080");
    EXPECT_STREQ(t.socksUser, "");
    EXPECT_EQ(t.socksPassword, nullptr);

    // The stored copy carries a working proxy login.
    TinyproxyOptions options;
    options.user = nettest::kProxyUser;
    options.password = nettest::kProxyPassword;
    Tinyproxy proxy(options);
    // Kept in a string so the pointer passed to Tolm_SetProxy remains valid during the call.
    const std::string proxyPort = proxy.portText();
    Tolm_SetProxy("127.0.0.1", proxyPort.c_str(), nettest::kProxyUser, nettest::kProxyPassword, nullptr, nullptr,
                  nullptr, nullptr);
    // The stored copy is reread after the second Tolm_SetProxy, so the Call uses the new proxy's
    // settings.
    t = halvard::net::storedTransport();
    Call call{server_.url("/headers")};
    call.proxyHost = t.proxyHost;
    call.proxyPort = t.proxyPort;
    call.proxyUser = t.proxyUser;
    call.proxyPassword = t.proxyPassword;
    EXPECT_TRUE(proxied(download(call)));

    // Passing null for every argument clears the stored settings, and storedTransport then returns
    // null members.
    EXPECT_EQ(Tolm_SetProxy(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    t = halvard::net::storedTransport();
    EXPECT_EQ(t.proxyHost, nullptr);
    EXPECT_EQ(t.proxyPassword, nullptr);
    EXPECT_EQ(t.socksHost, nullptr);
}

}  // namespace
