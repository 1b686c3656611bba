// The question the library asks through its network-failure callback when a
// download fails: go offline or stay online. Start-up installs
// AskOfflineMode in every desktop process and fills the two hooks below.
#pragma once

// The window's full type first: the weak reference checks that it is trackable.
#include <wx/window.h>
#include <wx/weakref.h>

#include <functional>
#include <type_traits>

// 1: the library goes offline; 0: it stays online.
int AskOfflineMode();

namespace desktop {

// The start-up splash while it is shown. A weak reference: the splash also
// closes itself when its time runs out, and from then on it is never
// touched.
class SplashHolder {
public:
    void hold(wxWindow* splash) { splash_ = splash; }
    bool isOpen() const { return splash_ && !splash_->IsBeingDeleted(); }
    // Closes and destroys the splash when it is still open, then lets the
    // toolkit process pending events once so that it disappears.
    void closeIfOpen();

private:
    wxWeakRef<wxWindow> splash_;
};
SplashHolder& splash();

// Ticks (true) or unticks the main window's "Stato OnLine" item; empty
// while there is no main window.
using OnlineItem = std::function<void(bool online)>;
void setOnlineItem(OnlineItem item);

}  // namespace desktop
