// Loopback ports for test servers.
#pragma once

namespace testkit {

// A TCP port on 127.0.0.1 that nothing listens on right now (for servers
// that cannot take port 0 and report what they got).
int freeTcpPort();
// True once something accepts connections on 127.0.0.1:port.
bool waitForTcpPort(int port, int timeoutMs = 30000);

// A loopback listener that never accepts and whose queue is full: a connect
// to it hangs until the client's own time-out.
class FullBacklogListener {
public:
    FullBacklogListener();
    ~FullBacklogListener();
    FullBacklogListener(const FullBacklogListener&) = delete;
    FullBacklogListener& operator=(const FullBacklogListener&) = delete;
    int port() const { return port_; }

private:
    int listener_ = -1;
    int pending_ = -1;
    int port_ = 0;
};

}  // namespace testkit
