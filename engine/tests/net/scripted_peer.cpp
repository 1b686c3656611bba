/*
 * Serves one loopback TCP connection from a script. The constructor binds a listener on a port the
 * kernel picks, records that port and starts a thread running run. run reads each step's byte
 * count into received_ and then sends the step's reply, either whole or one byte at a time. The
 * owner and the thread share only the stopping_ flag: readable polls in 50 ms slices and gives up
 * once the flag is set, so the destructor's join does not hang on a silent client. received joins
 * the thread first, so it blocks until the script and any hold after it have ended.
 */
#include "scripted_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace nettest {
namespace {

// Waits for readability in short slices so that the destructor can stop it.
bool readable(int fd, const std::atomic<bool>& stopping) {
    while (!stopping) {
        pollfd p{fd, POLLIN, 0};
        // A timeout returns 0, which goes round the loop again to re-check stopping.
        const int rc = poll(&p, 1, 50);
        if (rc > 0) return true;
        // A poll error counts as not readable, and callers treat it as a closed connection.
        if (rc < 0) return false;
    }
    return false;
}

}  // namespace

ScriptedPeer::ScriptedPeer(std::vector<PeerStep> script, bool trickle, bool closeAtEnd)
    : script_(std::move(script)), trickle_(trickle), closeAtEnd_(closeAtEnd) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 from the zeroed address makes bind take any free port, and getsockname then reads the
    // chosen one back into a.
    socklen_t length = sizeof a;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener_, 1) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length) != 0)
        throw std::runtime_error("scripted peer: listener");
    port_ = ntohs(a.sin_port);
    // The thread starts only after every field it uses is set.
    thread_ = std::thread([this] { run(); });
}

ScriptedPeer::~ScriptedPeer() {
    // Set before the join so that any readable wait in the thread ends within one 50 ms slice.
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    close(listener_);
}

std::string ScriptedPeer::received() {
    if (thread_.joinable()) thread_.join();
    return received_;
}

void ScriptedPeer::run() {
    if (!readable(listener_, stopping_)) return;
    // Only one connection is ever accepted, and the listener stays open until the destructor.
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    const int one = 1;
    // Without Nagle's delay, trickled single bytes leave as separate segments instead of being
    // merged.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    bool open = true;
    for (const auto& step : script_) {
        for (size_t got = 0; open && got < step.read;) {
            char buffer[512];
            // Never reads past the step's count, so the bytes for later steps stay in the socket.
            // A step reading 600 bytes takes 512 and then 88.
            const size_t want = std::min(sizeof buffer, step.read - got);
            const ssize_t n = readable(fd, stopping_) ? recv(fd, buffer, want, 0) : -1;
            // 0 means the client closed. -1 means an error, or stopping while waiting.
            if (n <= 0) {
                open = false;
                break;
            }
            received_.append(buffer, static_cast<size_t>(n));
            got += static_cast<size_t>(n);
        }
        if (!open) break;
        if (trickle_) {
            for (char c : step.reply) {
                // MSG_NOSIGNAL keeps a send to a closed client from raising SIGPIPE, and the
                // result is not checked.
                send(fd, &c, 1, MSG_NOSIGNAL);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        } else if (!step.reply.empty()) {
            send(fd, step.reply.data(), step.reply.size(), MSG_NOSIGNAL);
        }
    }
    // Hold the connection until the client closes it (or the test ends).
    while (open && !closeAtEnd_ && readable(fd, stopping_)) {
        char buffer[512];
        if (recv(fd, buffer, sizeof buffer, 0) <= 0) break;
    }
    close(fd);
}

}  // namespace nettest
