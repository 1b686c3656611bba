// The one way an in-process window test waits: the toolkit's events (and
// idle time, where deferred destruction happens) are processed until the
// condition holds or the deadline passes. The condition is checked again
// after every event and at least every 10 ms; no fixed sleeps.
#pragma once

#include <chrono>
#include <functional>

namespace testkit::gui {

// True when the condition held in time. Inside a running event loop (a
// modal dialog's, say) that loop's events are processed.
[[nodiscard]] bool waitUntil(const std::function<bool()>& condition,
                             std::chrono::milliseconds timeout = std::chrono::seconds(30));

}  // namespace testkit::gui
