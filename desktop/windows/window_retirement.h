// Windows that are closed or replaced from inside their own handlers. The
// toolkit deletes windows pending destruction in the idle time of every
// loop, modal loops and yields included, so a window destroyed by its own
// handler would be freed under that handler as soon as it shows a box. A
// window is therefore retired: it is destroyed at once when none of its
// handlers runs, else when its outermost handler returns.
#pragma once

#include <wx/window.h>

namespace desktop {

// Held by every handler of a window that may be retired during it.
class HandlerScope {
public:
    explicit HandlerScope(wxWindow* window);
    ~HandlerScope();
    HandlerScope(const HandlerScope&) = delete;
    HandlerScope& operator=(const HandlerScope&) = delete;

private:
    wxWindow* window_;
};

// Destroys window (the toolkit's deferred destruction) now, or when its
// outermost HandlerScope ends.
void RetireWindow(wxWindow* window);
// Whether window was retired (it may still exist until its handler ends).
bool IsRetired(wxWindow* window);

}  // namespace desktop
