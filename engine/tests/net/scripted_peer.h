// A one-connection TCP peer on 127.0.0.1 that follows a script: for each
// step it reads exactly the bytes the step expects (kept for the test), then
// sends the step's reply, optionally one byte at a time. It stands in for a
// SOCKS5 proxy only where a real one cannot misbehave on purpose: replies
// split into pieces, wrong versions, refusals, truncation and silence.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace nettest {

struct PeerStep {
    size_t read = 0;    // bytes to read before replying
    std::string reply;  // sent after them; may be empty (silence)
};

class ScriptedPeer {
public:
    // trickle: every reply byte in a send of its own, with a pause between.
    // Once the script has run, the connection is closed when closeAtEnd is
    // set, else held open until the client closes it or the peer goes away.
    explicit ScriptedPeer(std::vector<PeerStep> script, bool trickle = false, bool closeAtEnd = false);
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    int port() const { return port_; }
    std::string portText() const { return std::to_string(port_); }
    // Everything read from the client, once the script has run (waits).
    std::string received();

private:
    void run();

    std::vector<PeerStep> script_;
    bool trickle_;
    bool closeAtEnd_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::string received_;
    std::thread thread_;
};

}  // namespace nettest
