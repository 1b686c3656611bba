// SOCKS5 connector. The proxy is outside the system and may answer anything:
// every reply is read whole (TCP may hand it over in pieces), its version and
// status are checked, and no step may wait longer than its time-out. The
// messages go to standard error, as they always have, not to the log.
#include "net/socks5.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/decimal_text.h"
#include "platform/posix/posix_file.h"

namespace halvard::net {
namespace {

using Clock = std::chrono::steady_clock;

// Version 5 is used for the method and connect messages, and version 1 for the user and password
// sub-negotiation; 0xFF is the proxy's answer that none of the offered methods is acceptable.
constexpr unsigned char kSocksVersion = 0x05;
constexpr unsigned char kAuthVersion = 0x01;
constexpr unsigned char kMethodNone = 0x00;
constexpr unsigned char kMethodPassword = 0x02;
constexpr unsigned char kMethodRefused = 0xFF;
constexpr unsigned char kCommandConnect = 0x01;
constexpr unsigned char kAddressIpv4 = 0x01;
constexpr unsigned char kAddressDomain = 0x03;
constexpr unsigned char kAddressIpv6 = 0x04;
// Both length fields of the protocol are one byte.
constexpr size_t kMaxField = 255;

void say(const char* message) { fputs(message, stderr); }

// A request that carries the password: wiped when it goes away.
struct WipedBytes {
    // OPENSSL_cleanse zeroes the bytes before the vector frees them, because the request holds the
    // password in clear.
    std::vector<unsigned char> bytes;
    ~WipedBytes() {
        if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
    }
};

// Sends until every byte has gone. When the non-blocking socket's buffer is full (EAGAIN), it
// waits for POLLOUT until the deadline; a send of zero or any other error fails at once.
bool sendAll(int fd, const unsigned char* data, size_t size, Clock::time_point deadline) {
    while (size > 0) {
        const ssize_t sent = platform::sendRetrying(fd, data, size, MSG_NOSIGNAL);
        if (sent > 0) {
            data += sent;
            size -= static_cast<size_t>(sent);
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!platform::waitReady(fd, POLLOUT, deadline)) return false;
        } else {
            return false;
        }
    }
    return true;
}

// Exactly size bytes, however the peer splits them.
bool receiveExact(int fd, unsigned char* data, size_t size, Clock::time_point deadline) {
    // It waits for readability before each read, so a silent proxy ends at the deadline. A read of
    // 0 means the proxy closed early, and EAGAIN after a spurious wake-up just loops.
    while (size > 0) {
        if (!platform::waitReady(fd, POLLIN, deadline)) return false;
        const ssize_t got = platform::recvRetrying(fd, data, size, 0);
        if (got > 0) {
            data += got;
            size -= static_cast<size_t>(got);
        } else if (got == 0) {
            return false;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
            return false;
        }
    }
    return true;
}

// The flags are read first so that only O_NONBLOCK changes and the other flags stay as they were.
bool setBlocking(int fd, bool blocking) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return false;
    return fcntl(fd, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK)) == 0;
}

// The first address of the proxy's name, connected within the time-out; the
// socket stays non-blocking for the exchange.
UniqueFd connectToProxy(const char* host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    // Only the first resolved address is tried; if it fails, no other address is attempted.
    if (getaddrinfo(host, service.c_str(), &hints, &found) != 0 || found == nullptr) return UniqueFd();
    // The socket is non-blocking from the start, so connect returns at once and the wait below is
    // bounded by the deadline.
    UniqueFd fd(socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, found->ai_protocol));
    bool connected = false;
    if (fd.valid()) {
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kSocksConnectTimeoutMs);
        // Once connect reports EINPROGRESS, a writable socket alone does not prove success,
        // because a failed connect also shows as writable; SO_ERROR holds the real outcome.
        if (connect(fd.get(), found->ai_addr, found->ai_addrlen) == 0) {
            connected = true;
        } else if (errno == EINPROGRESS && platform::waitReady(fd.get(), POLLOUT, deadline)) {
            int error = 0;
            socklen_t length = sizeof error;
            connected = getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
        }
    }
    freeaddrinfo(found);
    // On any failure the caller gets an invalid UniqueFd.
    if (!connected) fd.reset();
    return fd;
}

// Each protocol step takes a fresh deadline when it starts, and its request and reply share that
// one deadline.
Clock::time_point replyDeadline() { return Clock::now() + std::chrono::milliseconds(kSocksReplyTimeoutMs); }

// Exactly one method is offered, and the proxy must choose it. With a user the request is 05 01
// 02: a reply of 05 02 passes, 05 FF is a refusal, and 05 00 is a bad reply.
bool selectMethod(int fd, bool withPassword) {
    const unsigned char method = withPassword ? kMethodPassword : kMethodNone;
    const unsigned char request[3] = {kSocksVersion, 0x01, method};
    const Clock::time_point deadline = replyDeadline();
    if (!sendAll(fd, request, sizeof request, deadline)) {
        say("socksldap: auth request send error\n");
        return false;
    }
    unsigned char reply[2];
    if (!receiveExact(fd, reply, sizeof reply, deadline)) {
        say("socksldap: auth request recv error\n");
        return false;
    }
    if (reply[0] != kSocksVersion) {
        say("socksldap: auth request bad reply from proxy server\n");
        return false;
    }
    if (reply[1] == kMethodRefused) {
        say("socksldap: auth request refused by proxy server\n");
        return false;
    }
    if (reply[1] != method) {
        say("socksldap: auth request bad reply from proxy server\n");
        return false;
    }
    return true;
}

// This builds the RFC 1929 request: version 1, user length, user, password length, password; a
// NULL password is sent as an empty field. For user "ab" and password "xyz" the request is 01 02
// 'a' 'b' 03 'x' 'y' 'z', 8 bytes in all.
bool authenticate(int fd, const char* user, const char* password) {
    const size_t userLength = strlen(user);
    const size_t passwordLength = password != nullptr ? strlen(password) : 0;
    if (userLength > kMaxField || passwordLength > kMaxField) {
        say("socksldap: user or password too long\n");
        return false;
    }
    WipedBytes request;
    request.bytes.reserve(3 + userLength + passwordLength);
    request.bytes.push_back(kAuthVersion);
    request.bytes.push_back(static_cast<unsigned char>(userLength));
    request.bytes.insert(request.bytes.end(), user, user + userLength);
    request.bytes.push_back(static_cast<unsigned char>(passwordLength));
    if (passwordLength != 0) request.bytes.insert(request.bytes.end(), password, password + passwordLength);
    const Clock::time_point deadline = replyDeadline();
    unsigned char reply[2];
    if (!sendAll(fd, request.bytes.data(), request.bytes.size(), deadline) ||
        !receiveExact(fd, reply, sizeof reply, deadline))
        return false;
    // Only status 0 means the proxy accepted the credentials.
    if (reply[0] != kAuthVersion || reply[1] != 0x00) {
        say("socksldap: user auth send error\n");
        return false;
    }
    return true;
}

// socksldap has already limited hostLength to 1-255, so the one-byte cast cannot truncate. The
// port goes high byte first, so 389 is sent as 01 85.
bool connectThrough(int fd, const char* host, int port) {
    const size_t hostLength = strlen(host);
    std::vector<unsigned char> request = {kSocksVersion, kCommandConnect, 0x00, kAddressDomain,
                                          static_cast<unsigned char>(hostLength)};
    request.insert(request.end(), host, host + hostLength);
    request.push_back(static_cast<unsigned char>((port >> 8) & 0xFF));
    request.push_back(static_cast<unsigned char>(port & 0xFF));
    const Clock::time_point deadline = replyDeadline();
    if (!sendAll(fd, request.data(), request.size(), deadline)) return false;

    // VER REP RSV ATYP, then the bound address of the kind ATYP names and
    // the bound port: all of it belongs to this reply, and none may be left
    // for the LDAP client to read.
    unsigned char head[4];
    if (!receiveExact(fd, head, sizeof head, deadline)) return false;
    if (head[0] != kSocksVersion) {
        say("socksldap: connect request bad reply from proxy server\n");
        return false;
    }
    if (head[1] != 0x00) {
        say("socksldap: connect request refused by proxy server\n");
        return false;
    }
    // The bound address length depends on ATYP: 4 bytes for IPv4, 16 for IPv6, and for a domain
    // one length byte followed by that many bytes.
    size_t addressLength = 0;
    if (head[3] == kAddressIpv4) {
        addressLength = 4;
    } else if (head[3] == kAddressIpv6) {
        addressLength = 16;
    } else if (head[3] == kAddressDomain) {
        unsigned char length = 0;
        if (!receiveExact(fd, &length, 1, deadline)) return false;
        addressLength = length;
    } else {
        say("socksldap: connect request bad reply from proxy server\n");
        return false;
    }
    // The buffer fits the largest case, a 255-byte domain plus the 2 port bytes; the bound address
    // is read and then discarded.
    unsigned char bound[kMaxField + 2];
    return receiveExact(fd, bound, addressLength + 2, deadline);
}

}  // namespace

// The steps run in this order: connect to the proxy, select a method, authenticate if a user is
// set, send the connect request, then switch back to blocking. Any failure returns an invalid
// UniqueFd.
UniqueFd socksldap(const Transport& transport, const char* destHost, int destPort) {
    if (!isSet(transport.socksHost) || destHost == nullptr) return UniqueFd();
    const size_t hostLength = strlen(destHost);
    // The destination is checked before any connection is made, since both the host length and the
    // port must fit the request's one-byte and two-byte fields.
    if (hostLength == 0 || hostLength > kMaxField || destPort < 1 || destPort > 65535) {
        say("socksldap: bad destination\n");
        return UniqueFd();
    }
    // If socksPort gives a value outside 1-65535, no connection is attempted, and the result is
    // the connect error below.
    const long proxyPort = isSet(transport.socksPort) ? decimalPrefix(transport.socksPort) : kSocksDefaultPort;
    UniqueFd fd;
    if (proxyPort >= 1 && proxyPort <= 65535) fd = connectToProxy(transport.socksHost, static_cast<int>(proxyPort));
    if (!fd.valid()) {
        say("socksldap: connect error\n");
        return UniqueFd();
    }
    // The user alone decides whether the password method is used; a user set without a password
    // sends an empty password.
    const bool withPassword = isSet(transport.socksUser);
    if (!selectMethod(fd.get(), withPassword)) return UniqueFd();
    if (withPassword && !authenticate(fd.get(), transport.socksUser, transport.socksPassword)) return UniqueFd();
    if (!connectThrough(fd.get(), destHost, destPort)) return UniqueFd();
    // The LDAP client expects an ordinary blocking socket.
    if (!setBlocking(fd.get(), true)) return UniqueFd();
    return fd;
}

}  // namespace halvard::net
