// Handler depths and retired windows, GUI thread only.
#include "window_retirement.h"

#include <map>
#include <set>

namespace desktop {
namespace {

// Running handler depth per window; an entry exists only while its depth is above zero.
std::map<wxWindow*, int>& depths() {
    static std::map<wxWindow*, int> running;
    return running;
}

std::set<wxWindow*>& retired() {
    static std::set<wxWindow*> windows;
    return windows;
}

// Erased first so no freed window stays in the set; a window already being deleted is left alone.
void destroy(wxWindow* window) {
    retired().erase(window);
    if (!window->IsBeingDeleted()) window->Destroy();
}

}  // namespace

HandlerScope::HandlerScope(wxWindow* window) : window_(window) { ++depths()[window]; }

HandlerScope::~HandlerScope() {
    auto it = depths().find(window_);
    if (--it->second > 0) return;
    depths().erase(it);
    if (retired().count(window_) != 0) destroy(window_);
}

// With a handler running, the window is only marked; the last HandlerScope to end destroys it.
void RetireWindow(wxWindow* window) {
    if (window == nullptr) return;
    if (depths().count(window) != 0) {
        retired().insert(window);
        return;
    }
    destroy(window);
}

bool IsRetired(wxWindow* window) { return retired().count(window) != 0 || window->IsBeingDeleted(); }

}  // namespace desktop
