// A private session bus for the window tests that read the accessibility
// tree, as a screen reader does: started before the toolkit, so that GTK's
// bridge finds it (NO_AT_BRIDGE is lifted for the object's life) and asks
// it for the accessibility bus, which D-Bus starts on demand
// (at-spi-bus-launcher). DBUS_SESSION_BUS_ADDRESS names it for the object's
// life; the daemon is stopped by its pid, and the parent-death signal ends
// it when the test program dies first; what it started ends with it.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "scoped_env.h"

namespace testkit::gui {

class AccessibilityBus {
public:
    // Throws std::runtime_error when the daemon does not start.
    AccessibilityBus();
    ~AccessibilityBus();
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    const std::string& address() const { return address_; }

private:
    pid_t pid_ = -1;
    std::string address_;
    std::optional<ScopedEnv> addressEnv_;
    std::optional<ScopedEnv> bridgeEnv_;
};

}  // namespace testkit::gui
