// The SOCKS5 connector against a scripted peer: the exact bytes it sends,
// replies split into single bytes, and every kind of bad or missing reply.
// The exchanges with a real proxy (microsocks) are in ldap_fetch_test.cpp.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <string>

#include "capture_stdout.h"
#include "free_port.h"
#include "net/socks5.h"
#include "scripted_peer.h"

namespace {

using halvard::net::socksldap;
using halvard::net::Transport;
using nettest::PeerStep;
using nettest::ScriptedPeer;

// Each int is cut to one char, so 0xFF becomes the byte 255 and the list can hold protocol bytes
// directly.
std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s += static_cast<char>(b);
    return s;
}

// The CONNECT request for host:port as the connector must send it.
std::string connectRequest(const std::string& host, int port) {
    // SOCKS5 CONNECT with a domain-name address: version 5, command 1, reserved 0, type 3, then
    // the name's length and the name, then the port high byte first. For "localhost", 389 that is
    // 5 header bytes, 9 name bytes and 1, 0x85 (389 = 256 + 133), 16 bytes in all.
    return bytes({5, 1, 0, 3, static_cast<int>(host.size())}) + host + bytes({port >> 8, port & 0xFF});
}

const std::string kIpv4Reply = bytes({5, 0, 0, 1, 127, 0, 0, 1, 0x01, 0x85});

// The transport settings naming a proxy on 127.0.0.1; lives as long as the
// port text it points into.
struct Proxy {
    std::string port;
    const char* user = nullptr;
    const char* password = nullptr;
    Transport transport() const {
        return Transport{nullptr, nullptr, nullptr, nullptr, "127.0.0.1", port.c_str(), user, password};
    }
};

Proxy through(const ScriptedPeer& peer, const char* user = nullptr, const char* password = nullptr) {
    // Copies the peer's port text into the Proxy so the transport's port pointer stays valid while
    // the Proxy lives.
    return Proxy{peer.portText(), user, password};
}

TEST(Socks5, SendsTheDestinationAndReadsRepliesThatArriveInPieces) {
    const std::string host = "localhost";
    // A domain-name bound address, every byte in a segment of its own, and
    // the destination's first byte right behind the reply.
    ScriptedPeer peer(
        {{3, bytes({5, 0})},
         {connectRequest(host, 389).size(), bytes({5, 0, 0, 3, 9}) + "localhost" + bytes({0x01, 0x85}) + "X"}},
        /*trickle=*/true);
    // The domain-type reply is 5 + 9 + 2 bytes long. The connector has to read exactly that much,
    // or the trailing 'X' would be consumed or taken as part of the reply.
    halvard::UniqueFd fd = socksldap(through(peer).transport(), host.c_str(), 389);
    ASSERT_TRUE(fd.valid());
    // Nothing of the reply is left for the LDAP client.
    char first = 0;
    ASSERT_EQ(recv(fd.get(), &first, 1, 0), 1);
    EXPECT_EQ(first, 'X');
    // Closing first lets the peer's hold loop see end of stream (closeAtEnd is off), so the join
    // inside received can finish.
    fd.reset();
    // The greeting 5, 1, 0 offers a single method, no authentication.
    EXPECT_EQ(peer.received(), bytes({5, 1, 0}) + connectRequest(host, 389));
}

TEST(Socks5, SendsUserAndPasswordWhenAUserIsSet) {
    // The greeting offers method 2. The sub-request is version 1, length 4, "user", length 6,
    // "passwd": 1 + 1 + 4 + 1 + 6 = 13 bytes, written as 3 + 4 + 6. The reply 1, 0 accepts it, and
    // the CONNECT answer is the IPv4 reply.
    ScriptedPeer peer(
        {{3, bytes({5, 2})}, {3 + 4 + 6, bytes({1, 0})}, {connectRequest("127.0.0.1", 3268).size(), kIpv4Reply}});
    halvard::UniqueFd fd = socksldap(through(peer, "user", "passwd").transport(), "127.0.0.1", 3268);
    ASSERT_TRUE(fd.valid());
    // Closed before received for the same reason as in the test above.
    fd.reset();
    EXPECT_EQ(peer.received(),
              bytes({5, 1, 2}) + bytes({1, 4}) + "user" + bytes({6}) + "passwd" + connectRequest("127.0.0.1", 3268));
}

TEST(Socks5, RefusesEveryBadReply) {
    const size_t connectSize = connectRequest("127.0.0.1", 389).size();
    struct Case {
        const char* name;
        std::vector<PeerStep> script;
        const char* user;
        const char* message;
    };
    // With a user of "u" and password "pw", the sub-request is 1 + 1 + 1 + 1 + 2 = 3 + 1 + 2
    // bytes. The last case expects nothing at all on stderr.
    const Case cases[] = {
        {"method refused", {{3, bytes({5, 0xFF})}}, nullptr, "socksldap: auth request refused by proxy server\n"},
        {"method reply of another version",
         {{3, bytes({4, 0})}},
         nullptr,
         "socksldap: auth request bad reply from proxy server\n"},
        {"a method that was not offered",
         {{3, bytes({5, 2})}},
         nullptr,
         "socksldap: auth request bad reply from proxy server\n"},
        {"method reply cut short", {{3, bytes({5})}}, nullptr, "socksldap: auth request recv error\n"},
        {"password refused",
         {{3, bytes({5, 2})}, {3 + 1 + 2, bytes({1, 1})}},
         "u",
         "socksldap: user auth send error\n"},
        {"password reply of another version",
         {{3, bytes({5, 2})}, {3 + 1 + 2, bytes({5, 0})}},
         "u",
         "socksldap: user auth send error\n"},
        {"connect refused",
         {{3, bytes({5, 0})}, {connectSize, bytes({5, 5, 0, 1, 0, 0, 0, 0, 0, 0})}},
         nullptr,
         "socksldap: connect request refused by proxy server\n"},
        {"connect reply of another version",
         {{3, bytes({5, 0})}, {connectSize, bytes({4, 0, 0, 1, 0, 0, 0, 0, 0, 0})}},
         nullptr,
         "socksldap: connect request bad reply from proxy server\n"},
        {"unknown address type",
         {{3, bytes({5, 0})}, {connectSize, bytes({5, 0, 0, 7, 0, 0})}},
         nullptr,
         "socksldap: connect request bad reply from proxy server\n"},
        {"bound address cut short", {{3, bytes({5, 0})}, {connectSize, bytes({5, 0, 0, 4, 0, 0, 0})}}, nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // closeAtEnd makes every short script end in a closed connection, so a reply cut short
        // shows up as end of stream rather than a wait for the timeout.
        ScriptedPeer peer(c.script, /*trickle=*/false, /*closeAtEnd=*/true);
        testkit::CaptureStderr err;
        halvard::UniqueFd fd = socksldap(through(peer, c.user, "pw").transport(), "127.0.0.1", 389);
        EXPECT_FALSE(fd.valid());
        EXPECT_EQ(err.text(), c.message);
    }
}

TEST(Socks5, GivesUpOnAProxyThatStopsAnswering) {
    // The empty reply with closeAtEnd off leaves the peer silent but connected, so only the
    // connector's reply timeout can end the call.
    ScriptedPeer peer({{3, bytes({5, 0})}, {connectRequest("127.0.0.1", 389).size(), ""}});
    const auto start = std::chrono::steady_clock::now();
    halvard::UniqueFd fd = socksldap(through(peer).transport(), "127.0.0.1", 389);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(fd.valid());
    // 100 ms of slack below the timeout allows for clock and scheduling differences, and the 20 s
    // upper bound catches a wait that never ends.
    EXPECT_GE(waited, std::chrono::milliseconds(halvard::net::kSocksReplyTimeoutMs - 100));
    EXPECT_LT(waited, std::chrono::seconds(20));
}

TEST(Socks5, ConnectFailuresAndRefusedArguments) {
    testkit::FullBacklogListener hanging;
    const std::string hangingPort = std::to_string(hanging.port());
    const std::string closedPort = std::to_string(testkit::freeTcpPort());
    // One byte longer than the 255 that the request's length byte can carry.
    const std::string longName(256, 'a');
    const std::string longUser(256, 'u');
    struct Case {
        const char* name;
        Transport transport;
        std::string host;
        int port;
        const char* message;
    };
    // A proxy port of 70000 does not fit in 16 bits. Destination port 0 and the long host are both
    // refused before any connection is made, even with a closed proxy port.
    const Case cases[] = {
        {"nothing listens",
         {nullptr, nullptr, nullptr, nullptr, "127.0.0.1", closedPort.c_str(), nullptr, nullptr},
         "127.0.0.1",
         389,
         "socksldap: connect error\n"},
        {"proxy never accepts",
         {nullptr, nullptr, nullptr, nullptr, "127.0.0.1", hangingPort.c_str(), nullptr, nullptr},
         "127.0.0.1",
         389,
         "socksldap: connect error\n"},
        {"proxy port out of range",
         {nullptr, nullptr, nullptr, nullptr, "127.0.0.1", "70000", nullptr, nullptr},
         "127.0.0.1",
         389,
         "socksldap: connect error\n"},
        {"host too long for the request",
         {nullptr, nullptr, nullptr, nullptr, "127.0.0.1", closedPort.c_str(), nullptr, nullptr},
         longName,
         389,
         "socksldap: bad destination\n"},
        {"destination port 0",
         {nullptr, nullptr, nullptr, nullptr, "127.0.0.1", closedPort.c_str(), nullptr, nullptr},
         "127.0.0.1",
         0,
         "socksldap: bad destination\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::CaptureStderr err;
        const auto start = std::chrono::steady_clock::now();
        halvard::UniqueFd fd = socksldap(c.transport, c.host.c_str(), c.port);
        EXPECT_FALSE(fd.valid());
        // Each failure, including the listener that never accepts, has to come back within 20 s.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        EXPECT_EQ(err.text(), c.message);
    }

    // The peer answers the greeting with method 2, which drives the connector into building the
    // user request. The 256-character user cannot fit its one length byte, and closeAtEnd then
    // ends the connection.
    ScriptedPeer peer({{3, bytes({5, 2})}}, false, true);
    testkit::CaptureStderr err;
    EXPECT_FALSE(socksldap(through(peer, longUser.c_str(), "pw").transport(), "127.0.0.1", 389).valid());
    EXPECT_EQ(err.text(), "socksldap: user or password too long\n");
}

}  // namespace
