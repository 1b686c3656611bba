// A peer that misbehaves on purpose, for the tests of the library's
// transfer limits: one HTTP port on 127.0.0.1 whose answer the test chooses
// (dribbled a byte at a time, endless, of any size, a file, fixed bytes or
// computed from the request) and one LDAP port that accepts connections and
// never answers. Each connection runs on its own thread; the peer stops them
// all when it goes away, however far a reply has got.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace testkit {

class HostilePeer {
public:
    // The body of a request (a POST's bytes, "" for a GET) to the body of the
    // reply, for replies that must echo the request (an OCSP nonce).
    using Responder = std::function<std::string(const std::string& requestBody)>;

    // Listening at once; until a serve call, every request gets a 200 reply
    // with an empty body.
    HostilePeer();
    ~HostilePeer();
    HostilePeer(const HostilePeer&) = delete;
    HostilePeer& operator=(const HostilePeer&) = delete;

    // What every later request is answered with; "Content-Type" is the given
    // type. Each call replaces the one before.
    //
    // A well-formed reply with its Content-Length, written one byte every
    // interval (the headers too).
    void serveDribble(std::string body, std::string contentType,
                      std::chrono::milliseconds interval = std::chrono::seconds(1));
    // 200 without a length, then body bytes until the client goes away: as
    // fast as it takes them, or about bytesPerSecond a second when given (at
    // least 10; a body that never ends, nor fills memory within a test).
    void serveEndless(std::string contentType, size_t bytesPerSecond = 0);
    // A body of `bytes` bytes made on the fly (never held whole); declared in
    // Content-Length unless declareLength is false (the end of the body is
    // then the end of the connection); paced like serveEndless when
    // bytesPerSecond is given.
    void serveBody(size_t bytes, std::string contentType, bool declareLength = true, size_t bytesPerSecond = 0);
    // The bytes of a file, read as they are sent (a CRL made at test time).
    void serveFile(std::string path, std::string contentType);
    // Fixed bytes as the body of a 200 reply.
    void serveBytes(std::string body, std::string contentType);
    // These bytes and nothing else, no status line added, then the end.
    void serveRaw(std::string bytes);
    // The body computed from each request's body.
    void serveComputed(Responder responder, std::string contentType);

    int port() const { return httpPort_; }
    // "http://127.0.0.1:PORT" followed by path ("/" when empty).
    std::string url(const std::string& path = "/") const;
    // The LDAP port that accepts and stays silent.
    int ldapPort() const { return ldapPort_; }
    // "ldap://127.0.0.1:LDAPPORT/" followed by dn.
    std::string ldapUrl(const std::string& dn) const;

    // Requests whose head was read on the HTTP port, and LDAP connections
    // accepted.
    int requests() const { return requests_; }
    int ldapConnections() const { return ldapConnections_; }
    // The head and body of the last request read (empty before any).
    std::string lastRequest() const;

    // Waits until no connection is open any more (the client gave up and
    // the peer saw it), at most `limit`; true when none is left.
    bool waitUntilIdle(std::chrono::milliseconds limit);

    // Connections open now, HTTP and LDAP (0: nothing left behind).
    int openConnections() const { return open_; }

    struct Reply;  // the chosen answer (hostile_peer.cpp)

private:
    void acceptLoop();
    void serveHttp(int fd);
    void holdLdap(int fd);
    void setReply(std::shared_ptr<const Reply> reply);
    std::shared_ptr<const Reply> reply() const;
    bool pause(int fd, std::chrono::milliseconds interval);
    bool sendAll(int fd, const char* data, size_t size);
    void untrack(int fd);

    int httpListener_ = -1;
    int ldapListener_ = -1;
    int httpPort_ = 0;
    int ldapPort_ = 0;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::atomic<bool> stopping_{false};
    std::atomic<int> requests_{0};
    std::atomic<int> ldapConnections_{0};
    std::atomic<int> open_{0};

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::shared_ptr<const Reply> reply_;
    std::string lastRequest_;
    std::set<int> fds_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

}  // namespace testkit
