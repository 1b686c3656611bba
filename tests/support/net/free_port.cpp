#include "free_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace testkit {

namespace {

// Port 0 lets bind pick any free port; the port is stored in network byte order, so 8080 becomes
// the bytes 0x1F 0x90.
sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Reads back the port the kernel assigned after a bind to port 0, in host order; throws if
// getsockname fails.
int boundPort(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) throw std::runtime_error("getsockname");
    return ntohs(a.sin_port);
}

}  // namespace

int freeTcpPort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket");
    sockaddr_in a = loopback(0);
    // The socket is closed before throwing, so a failed bind leaves no descriptor open.
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        throw std::runtime_error("bind");
    }
    const int port = boundPort(fd);
    // Closing releases the port and nothing reserves it afterwards, so another process may bind it
    // before the caller does.
    close(fd);
    return port;
}

// Tries a fresh connect every 20 ms until one succeeds or timeoutMs passes; the default 30000
// allows about 1500 tries. A socket() failure returns false at once, and a timeout of 0 or less
// returns false without trying.
bool waitForTcpPort(int port, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        sockaddr_in a = loopback(port);
        const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(fd);
        if (ok) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

FullBacklogListener::FullBacklogListener() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = loopback(0);
    // The short-circuit order means bind is only tried on a valid descriptor and listen only after
    // a successful bind.
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener_, 0) != 0)
        throw std::runtime_error("listener");
    port_ = boundPort(listener_);
    // Backlog 0 still queues one connection: take that place ourselves.
    pending_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to = loopback(port_);
    if (pending_ < 0 || connect(pending_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
        throw std::runtime_error("pending connect");
}

// The -1 defaults keep close() off descriptors that were never opened.
FullBacklogListener::~FullBacklogListener() {
    if (pending_ >= 0) close(pending_);
    if (listener_ >= 0) close(listener_);
}

}  // namespace testkit
