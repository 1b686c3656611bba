/*
 * Pumps the wx event loop until a condition holds. It uses the active loop when one runs;
 * otherwise it creates and activates its own for the length of the call. Before each check it
 * processes pending events and idle handlers, and between checks it dispatches for up to 10 ms.
 */
#include "wait_until.h"

#include <wx/app.h>
#include <wx/evtloop.h>

#include <memory>
#include <optional>

namespace testkit::gui {

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    std::unique_ptr<wxEventLoopBase> own;
    std::optional<wxEventLoopActivator> activator;
    if (loop == nullptr) {
        own = std::make_unique<wxEventLoop>();
        activator.emplace(own.get());
        loop = own.get();
    }
    for (;;) {
        if (wxTheApp != nullptr) wxTheApp->ProcessPendingEvents();
        loop->ProcessIdle();
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        loop->DispatchTimeout(10);
    }
}

}  // namespace testkit::gui
