/*
 * Starts a session dbus-daemon tied to this process and reads from a pipe the address it prints.
 * It then points DBUS_SESSION_BUS_ADDRESS at that daemon and unsets NO_AT_BRIDGE. The destructor
 * restores both variables before stopping the daemon.
 */
#include "accessibility_bus.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "tied_child.h"

namespace testkit::gui {

AccessibilityBus::AccessibilityBus() {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    TiedChildOptions options;
    // The write end is kept open across exec, so --print-address can write to that descriptor
    // number.
    options.keepFd = pipeFds[1];
    try {
        pid_ = startTiedChild({"dbus-daemon", "--session", "--nofork", "--print-address=" + std::to_string(pipeFds[1])},
                              options, SIGTERM);
    } catch (...) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        throw;
    }
    // Closing the parent's write end lets the read see end of input if the daemon dies without
    // printing.
    close(pipeFds[1]);
    address_ = readLineFrom(pipeFds[0], std::chrono::seconds(30)).value_or("");
    close(pipeFds[0]);
    if (address_.empty()) {
        stopChild(pid_);
        throw std::runtime_error("the session bus did not start");
    }
    addressEnv_.emplace("DBUS_SESSION_BUS_ADDRESS", address_.c_str());
    bridgeEnv_.emplace("NO_AT_BRIDGE", nullptr);
}

AccessibilityBus::~AccessibilityBus() {
    bridgeEnv_.reset();
    addressEnv_.reset();
    // The bus launcher it started ends when it goes.
    stopChild(pid_);
}

}  // namespace testkit::gui
