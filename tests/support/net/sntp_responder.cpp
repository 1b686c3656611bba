/*
 * Runs a UDP responder on a kernel-chosen loopback port whose thread polls the socket, records
 * each datagram and answers it with the reply currently set. The constructor binds, prepares a
 * default reply stamped with the current time and starts the thread; setReply and lastRequest
 * share reply_ and lastRequest_ with that thread under mutex_, while requests_ and stop_ are
 * atomics. The Behaviour fixed at construction decides whether the reply leaves from the listening
 * socket, from a second socket on another port, or not at all. The destructor sets stop_, which
 * the thread sees within one 50 ms poll, then joins and closes the sockets.
 */
#include "sntp_responder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace testkit {

namespace {

int udpSocket(sockaddr_in* bound) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("udp bind");
    socklen_t len = sizeof *bound;
    getsockname(fd, reinterpret_cast<sockaddr*>(bound), &len);
    return fd;
}

// Writes v big-endian at offset at, as NTP fields are laid out; 0x01020304 becomes bytes 01 02 03
// 04. The vector needs at least at + 4 bytes.
void put32(std::vector<unsigned char>& p, size_t at, uint32_t v) {
    p[at] = static_cast<unsigned char>(v >> 24);
    p[at + 1] = static_cast<unsigned char>(v >> 16);
    p[at + 2] = static_cast<unsigned char>(v >> 8);
    p[at + 3] = static_cast<unsigned char>(v);
}

}  // namespace

SntpResponder::SntpResponder(Behaviour behaviour) : behaviour_(behaviour) {
    sockaddr_in a{};
    fd_ = udpSocket(&a);
    port_ = ntohs(a.sin_port);
    // The second socket exists only for AnswerFromOtherPort; its port differs from port_, so the
    // reply arrives from a sender the client did not ask.
    if (behaviour_ == Behaviour::AnswerFromOtherPort) {
        sockaddr_in other{};
        otherFd_ = udpSocket(&other);
    }
    reply_ = serverReply(ntpSeconds(time(nullptr)));
    thread_ = std::thread([this] { run(); });
}

SntpResponder::~SntpResponder() {
    stop_ = true;
    thread_.join();
    close(fd_);
    if (otherFd_ >= 0) close(otherFd_);
}

void SntpResponder::setReply(const std::vector<unsigned char>& datagram) {
    std::lock_guard<std::mutex> lock(mutex_);
    reply_ = datagram;
}

// A fixed 48-byte packet; bytes 24 to 31, the originate timestamp, stay zero, so the reply never
// echoes the request's own transmit time. The reference time is 10 seconds before transmitSeconds.
std::vector<unsigned char> SntpResponder::serverReply(uint32_t transmitSeconds, uint32_t transmitFraction) {
    std::vector<unsigned char> p(48, 0);
    p[0] = 0x24;  // leap 0, version 4, mode 4 (server)
    p[1] = 1;     // stratum: primary reference
    p[2] = 6;
    p[3] = 0xEC;  // precision -20
    p[12] = 'G';
    p[13] = 'P';
    p[14] = 'S';
    put32(p, 16, transmitSeconds - 10);  // reference
    put32(p, 32, transmitSeconds);       // receive
    put32(p, 40, transmitSeconds);       // transmit
    put32(p, 44, transmitFraction);
    return p;
}

// Adds the 2208988800 seconds between 1900 and 1970 and keeps the low 32 bits; Unix time 0 gives
// 2208988800.
uint32_t SntpResponder::ntpSeconds(time_t unixTime) { return static_cast<uint32_t>(int64_t(unixTime) + 2208988800); }

std::string SntpResponder::address() const { return "127.0.0.1:" + std::to_string(port_); }

std::vector<unsigned char> SntpResponder::lastRequest() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastRequest_;
}

void SntpResponder::run() {
    while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        // The 50 ms poll timeout keeps the loop checking stop_; timeouts and poll errors just loop
        // again.
        if (poll(&p, 1, 50) <= 0) continue;
        unsigned char buf[512];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) continue;
        std::vector<unsigned char> reply;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Storing the request and copying the reply under one lock means a concurrent setReply
            // applies to whole requests only.
            lastRequest_.assign(buf, buf + n);
            reply = reply_;
        }
        // Counted even when Silent, so a test can see that a request arrived and got no answer.
        ++requests_;
        if (behaviour_ == Behaviour::Silent) continue;
        const int out = behaviour_ == Behaviour::AnswerFromOtherPort ? otherFd_ : fd_;
        sendto(out, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
    }
}

}  // namespace testkit
