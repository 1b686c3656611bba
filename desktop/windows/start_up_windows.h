// The windows start-up makes: the hidden main window, the splash, and the
// showing of the main window at the end of start-up.
#pragma once

namespace desktop {

// Fills start-up's window hooks with the program's own windows.
void installStartUpWindows();

}  // namespace desktop
