#include "tinyproxy.h"

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "free_port.h"

namespace testkit {

Tinyproxy::Tinyproxy(const TinyproxyOptions& options) {
    // A free port can be taken by another process before tinyproxy binds it;
    // tinyproxy then ends, and the port may well answer all the same.
    constexpr int kAttempts = 5;
    // Up to kAttempts tries when the port is picked here; a port given in options gets one try,
    // since another try would reuse the same number.
    for (int attempt = 1;; ++attempt) {
        port_ = options.port != 0 ? options.port : freeTcpPort();
        std::string conf = "Port " + std::to_string(port_) +
                           "\n"
                           "Listen 127.0.0.1\n"
                           "Timeout 30\n"
                           "MaxClients 16\n"
                           "Allow 127.0.0.1\n"
                           "LogLevel Info\n"
                           "LogFile \"" +
                           dir_.file("tinyproxy.log") + "\"\n";
        // As root it would switch to the user named here; stay who we are.
        if (geteuid() == 0) conf += "User root\nGroup root\n";
        if (!options.user.empty()) conf += "BasicAuth " + options.user + " " + options.password + "\n";
        for (int p : options.connectPorts) conf += "ConnectPort " + std::to_string(p) + "\n";
        writeFile(dir_.file("tinyproxy.conf"), conf);
        // Removing the old log keeps serving() from finding an "Accepting connections" line left
        // by a failed earlier attempt.
        std::remove(dir_.file("tinyproxy.log").c_str());
        // -d keeps tinyproxy in the foreground, so the child is the proxy itself and running()
        // follows it; assigning process_ ends the previous attempt's child object.
        process_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"tinyproxy", "-d", "-c", dir_.file("tinyproxy.conf")}, dir_.file("output.txt"));
        if (serving()) return;
        // The error carries both the child's output and tinyproxy's log.
        if (options.port != 0 || attempt == kAttempts)
            throw std::runtime_error("tinyproxy did not start: " + readFile(dir_.file("output.txt")) + log());
    }
}

// Polls every 10 ms for up to 30 s; a child that exits first gives false at once, which the
// constructor treats as a lost port.
bool Tinyproxy::serving() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
        if (!process_->running()) return false;
        if (log().find("Accepting connections") != std::string::npos) return waitForTcpPort(port_);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

Tinyproxy::~Tinyproxy() { process_.reset(); }

std::string Tinyproxy::log() const {
    return fileExists(dir_.file("tinyproxy.log")) ? readFile(dir_.file("tinyproxy.log")) : "";
}

// Matches the "): CONNECT " form of a request line rather than the bare word, so the start-up
// lines do not count.
bool Tinyproxy::sawConnect() const { return log().find("): CONNECT ") != std::string::npos; }

}  // namespace testkit
