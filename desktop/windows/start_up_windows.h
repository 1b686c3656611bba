// The windows start-up makes: the hidden main window, the splash, and the
// showing of the main window at the end of start-up.
#pragma once

class frmMain;

namespace desktop {

// The main window at the end of start-up: shown over the screen's work
// area and maximised, its documents tiled.
void ShowMainWindow(frmMain* frame);

// Fills start-up's window hooks with the program's own windows.
void installStartUpWindows();

}  // namespace desktop
