// A loopback SNTP server: answers each request with a datagram the test
// chose, answers from another port, or stays silent.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testkit {

class SntpResponder {
public:
    enum class Behaviour { Answer, AnswerFromOtherPort, Silent };

    explicit SntpResponder(Behaviour behaviour = Behaviour::Answer);
    ~SntpResponder();
    SntpResponder(const SntpResponder&) = delete;
    SntpResponder& operator=(const SntpResponder&) = delete;

    // The datagram sent back to every request from now on.
    void setReply(const std::vector<unsigned char>& datagram);
    // A well-formed server reply (version 4, mode 4, stratum 1) carrying the
    // transmit timestamp; the other fields are plausible values.
    static std::vector<unsigned char> serverReply(uint32_t transmitSeconds, uint32_t transmitFraction = 0);
    // NTP seconds (since 1900) of a Unix time.
    static uint32_t ntpSeconds(time_t unixTime);

    int port() const { return port_; }
    // "127.0.0.1:port", the form the library's time-server override takes.
    std::string address() const;
    int requestCount() const { return requests_; }
    std::vector<unsigned char> lastRequest() const;

private:
    void run();

    Behaviour behaviour_;
    int fd_ = -1;
    int otherFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    mutable std::mutex mutex_;
    std::vector<unsigned char> reply_;
    std::vector<unsigned char> lastRequest_;
    std::thread thread_;
};

}  // namespace testkit
