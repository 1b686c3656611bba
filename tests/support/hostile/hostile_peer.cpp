// The hostile peer: plain sockets and a thread a connection, so that a reply
// can be as slow, as long or as malformed as a test needs, which no real
// server library allows.
#include "hostile_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace testkit {

// One reply setting, taken by each connection whose request arrives while it is current. The serve
// methods build a new one each time instead of changing the old one, so a connection keeps the
// snapshot it took.
struct HostilePeer::Reply {
    enum class Kind { bytes, dribble, endless, body, file, raw, computed } kind = Kind::bytes;
    std::string data;  // body, raw bytes or the file's path
    std::string contentType;
    std::chrono::milliseconds interval{0};
    size_t bytes = 0;
    size_t rate = 0;  // bytes a second; 0: as fast as the client reads
    // Used only by the body kind: false leaves out Content-Length, so the client learns the end
    // only from the close.
    bool declareLength = true;
    Responder responder;
};

namespace {

// The zeroed port asks the kernel for a free one, and getsockname reads the chosen number back
// into *port.
int listenOnLoopback(int* port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("hostile peer: socket");
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 64) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        throw std::runtime_error("hostile peer: bind");
    }
    *port = ntohs(address.sin_port);
    return fd;
}

// Any status other than 200 is labelled Error, and a null length leaves out Content-Length.
// Connection: close tells the client the reply ends with the connection.
std::string headOf(int status, const std::string& contentType, const size_t* length) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Error") + "\r\n";
    if (!contentType.empty()) head += "Content-Type: " + contentType + "\r\n";
    if (length != nullptr) head += "Content-Length: " + std::to_string(*length) + "\r\n";
    head += "Connection: close\r\n\r\n";
    return head;
}

// The request's head and body: the head up to the blank line, the body as
// long as its Content-Length says. Empty when the client went away first.
bool readRequest(int fd, std::string* head, std::string* body) {
    std::string data;
    char chunk[16384];
    size_t end = std::string::npos;
    // The head is capped at about 1 MiB: once more has arrived with no blank line, the request
    // counts as failed.
    while ((end = data.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0 || data.size() > (size_t{1} << 20)) return false;
        data.append(chunk, static_cast<size_t>(n));
    }
    *head = data.substr(0, end + 4);
    *body = data.substr(end + 4);
    // Content-Length is matched case-insensitively and the last such line wins; without one, the
    // body is whatever arrived with the head.
    size_t length = 0;
    for (size_t at = 0; at < head->size();) {
        const size_t next = head->find("\r\n", at);
        const std::string line = head->substr(at, next - at);
        if (strncasecmp(line.c_str(), "content-length:", 15) == 0) length = std::stoul(line.substr(15));
        at = next + 2;
    }
    // Bytes beyond the declared length that came in the same reads stay in body.
    while (body->size() < length) {
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        body->append(chunk, static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

// Both listeners and the wake pipe must exist before the accepting thread starts, since acceptLoop
// polls all three.
HostilePeer::HostilePeer() : reply_(std::make_shared<Reply>()) {
    httpListener_ = listenOnLoopback(&httpPort_);
    ldapListener_ = listenOnLoopback(&ldapPort_);
    int wake[2];
    if (pipe2(wake, O_CLOEXEC) != 0) throw std::runtime_error("hostile peer: pipe");
    wakeRead_ = wake[0];
    wakeWrite_ = wake[1];
    acceptor_ = std::thread([this] { acceptLoop(); });
}

HostilePeer::~HostilePeer() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        for (int fd : fds_) shutdown(fd, SHUT_RDWR);
    }
    changed_.notify_all();
    const char byte = 0;
    (void)!write(wakeWrite_, &byte, 1);
    acceptor_.join();
    // Workers are joined only after the acceptor has ended, so workers_ no longer grows while it
    // is walked.
    for (std::thread& worker : workers_) worker.join();
    close(httpListener_);
    close(ldapListener_);
    close(wakeRead_);
    close(wakeWrite_);
}

// Connections already being served keep the reply they took; only requests read later see the new
// one.
void HostilePeer::setReply(std::shared_ptr<const Reply> reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    reply_ = std::move(reply);
}

std::shared_ptr<const HostilePeer::Reply> HostilePeer::reply() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return reply_;
}

void HostilePeer::serveDribble(std::string body, std::string contentType, std::chrono::milliseconds interval) {
    auto r = std::make_shared<Reply>();
    r->kind = Reply::Kind::dribble;
    r->data = std::move(body);
    r->contentType = std::move(contentType);
    r->interval = interval;
    setReply(std::move(r));
}

void HostilePeer::serveEndless(std::string contentType, size_t bytesPerSecond) {
    auto r = std::make_shared<Reply>();
    r->kind = Reply::Kind::endless;
    r->rate = bytesPerSecond;
    r->contentType = std::move(contentType);
    setReply(std::move(r));
}

void HostilePeer::serveBody(size_t bytes, std::string contentType, bool declareLength, size_t bytesPerSecond) {
    auto r = std::make_shared<Reply>();
    r->kind = Reply::Kind::body;
    r->rate = bytesPerSecond;
    r->bytes = bytes;
    r->contentType = std::move(contentType);
    r->declareLength = declareLength;
    setReply(std::move(r));
}

void HostilePeer::serveFile(std::string path, std::string contentType) {
    auto r = std::make_shared<Reply>();
    r->kind = Reply::Kind::file;
    r->data = std::move(path);
    r->contentType = std::move(contentType);
    setReply(std::move(r));
}

void HostilePeer::serveBytes(std::string body, std::string contentType) {
    auto r = std::make_shared<Reply>();
    r->kind = Reply::Kind::bytes;
    r->data = std::move(body);
    r->contentType = std::move(contentType);
    setReply(std::move(r));
}

void HostilePeer::serveRaw(std::string bytes) {
    auto r = std::make_shared<Reply>();
    r->kind = Reply::Kind::raw;
    r->data = std::move(bytes);
    setReply(std::move(r));
}

void HostilePeer::serveComputed(Responder responder, std::string contentType) {
    auto r = std::make_shared<Reply>();
    r->kind = Reply::Kind::computed;
    r->responder = std::move(responder);
    r->contentType = std::move(contentType);
    setReply(std::move(r));
}

std::string HostilePeer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(httpPort_) + (path.empty() ? "/" : path);
}

std::string HostilePeer::ldapUrl(const std::string& dn) const {
    return "ldap://127.0.0.1:" + std::to_string(ldapPort_) + "/" + dn;
}

std::string HostilePeer::lastRequest() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastRequest_;
}

// True once every connection has been untracked within limit; untrack and the destructor wake the
// wait.
bool HostilePeer::waitUntilIdle(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return fds_.empty(); });
}

// The fd is removed from fds_ and closed under one lock, so the destructor's shutdown loop never
// reaches a number that a later accept may already have reused. open_ follows the set's size.
void HostilePeer::untrack(int fd) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        fds_.erase(fd);
        open_ = static_cast<int>(fds_.size());
        close(fd);
    }
    changed_.notify_all();
}

// False when the peer stops or the client goes away during the pause: the
// client's close is seen at once, not at the next send.
bool HostilePeer::pause(int fd, std::chrono::milliseconds interval) {
    const auto end = std::chrono::steady_clock::now() + interval;
    for (;;) {
        if (stopping_) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return true;
        pollfd p{fd, POLLIN | POLLRDHUP, 0};
        // Woken at least every 100 ms to look at stopping_; a shutdown by
        // the destructor wakes it at once.
        const int ready = poll(&p, 1, static_cast<int>(std::min<long>(left.count(), 100)));
        if (ready > 0) return false;  // closed, or bytes nobody asked for
    }
}

bool HostilePeer::sendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        if (stopping_) return false;
        // MSG_NOSIGNAL turns a send on a closed connection into an error instead of SIGPIPE; a
        // short send continues from where it stopped.
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void HostilePeer::acceptLoop() {
    // Index 2 is the wake pipe, and any event on it ends the loop; a failed poll, such as one
    // interrupted by a signal, is simply retried.
    pollfd fds[3] = {{httpListener_, POLLIN, 0}, {ldapListener_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    while (!stopping_) {
        if (poll(fds, 3, -1) < 0) continue;
        if (fds[2].revents != 0) break;
        for (int i = 0; i < 2; ++i) {
            if ((fds[i].revents & POLLIN) == 0) continue;
            const int fd = accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) {
                close(fd);
                continue;
            }
            fds_.insert(fd);
            open_ = static_cast<int>(fds_.size());
            // One thread per connection: the second listener's connections are held as LDAP, the
            // first's are served as HTTP, and each thread ends by untracking its fd.
            const bool ldap = i == 1;
            workers_.emplace_back([this, fd, ldap] { ldap ? holdLdap(fd) : serveHttp(fd); });
        }
    }
}

// Never answers: it counts the connection, then reads and discards whatever arrives until the
// client closes or the peer stops, so the client waits for a reply that never comes.
void HostilePeer::holdLdap(int fd) {
    ++ldapConnections_;
    char chunk[4096];
    while (!stopping_ && recv(fd, chunk, sizeof chunk, 0) > 0) {
    }
    untrack(fd);
}

void HostilePeer::serveHttp(int fd) {
    std::string head;
    std::string body;
    if (!readRequest(fd, &head, &body)) {
        untrack(fd);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lastRequest_ = head + body;
    }
    ++requests_;
    // The reply is taken once, after the whole request has been read.
    const std::shared_ptr<const Reply> r = reply();
    switch (r->kind) {
        case Reply::Kind::bytes:
        case Reply::Kind::computed: {
            // A responder receives the request body, and its answer gets a head with the exact
            // length.
            const std::string payload = r->kind == Reply::Kind::computed ? r->responder(body) : r->data;
            const size_t length = payload.size();
            const std::string all = headOf(200, r->contentType, &length) + payload;
            sendAll(fd, all.data(), all.size());
            break;
        }
        // Raw bytes go out as they are, with no head added, so the test supplies the whole reply,
        // status line included.
        case Reply::Kind::raw:
            sendAll(fd, r->data.data(), r->data.size());
            break;
        case Reply::Kind::dribble: {
            // Head and body go out one byte at a time, with interval between bytes and none after
            // the last: a 100-byte message at 50 ms makes 99 pauses, about 4.95 s.
            const size_t length = r->data.size();
            const std::string all = headOf(200, r->contentType, &length) + r->data;
            for (size_t i = 0; i < all.size(); ++i)
                if (!sendAll(fd, &all[i], 1) || (i + 1 < all.size() && !pause(fd, r->interval))) break;
            break;
        }
        case Reply::Kind::endless:
        case Reply::Kind::body: {
            const bool endless = r->kind == Reply::Kind::endless;
            // Endless never declares a length; body declares r->bytes unless declareLength is
            // false.
            const std::string h = headOf(200, r->contentType, !endless && r->declareLength ? &r->bytes : nullptr);
            if (!sendAll(fd, h.data(), h.size())) break;
            // DER-looking filler: a SEQUENCE tag, then bytes of one value.
            // Paced: a tenth of the rate every 100 ms.
            const size_t paced = r->rate / 10;
            // Unpaced chunks are 64 KiB sent back to back. Example: rate 1000 gives 100-byte
            // chunks every 100 ms, and bytes 250 then goes out as 100, 100 and 50. Only the first
            // chunk starts with 0x30.
            std::string chunk(paced > 0 ? paced : size_t{1} << 16, '\x5a');
            chunk[0] = '\x30';
            for (size_t sent = 0; endless || sent < r->bytes;) {
                const size_t n = endless ? chunk.size() : std::min(chunk.size(), r->bytes - sent);
                if (!sendAll(fd, chunk.data(), n)) break;
                if (paced > 0 && !pause(fd, std::chrono::milliseconds(100))) break;
                sent += n;
                chunk[0] = '\x5a';
            }
            break;
        }
        case Reply::Kind::file: {
            // Opened at its end so tellg gives the size for Content-Length; a path that cannot be
            // opened gets a bare 404 head.
            std::ifstream in(r->data, std::ios::binary | std::ios::ate);
            if (!in) {
                const std::string all = headOf(404, "", nullptr);
                sendAll(fd, all.data(), all.size());
                break;
            }
            const size_t length = static_cast<size_t>(in.tellg());
            in.seekg(0);
            const std::string h = headOf(200, r->contentType, &length);
            if (!sendAll(fd, h.data(), h.size())) break;
            std::vector<char> chunk(size_t{1} << 16);
            // The last, partial read sets the stream's fail state but still has a positive gcount,
            // so those bytes are sent before the loop ends.
            while (in) {
                in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
                if (in.gcount() <= 0 || !sendAll(fd, chunk.data(), static_cast<size_t>(in.gcount()))) break;
            }
            break;
        }
    }
    // The end of the reply; a lingering client learns it from the close.
    shutdown(fd, SHUT_WR);
    // Draining until the client closes keeps unread request bytes from turning the close into a
    // reset, which could discard reply bytes the client has not yet read.
    char drain[4096];
    while (!stopping_ && recv(fd, drain, sizeof drain, 0) > 0) {
    }
    untrack(fd);
}

}  // namespace testkit
