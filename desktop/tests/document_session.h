// What the document window tests set up around every test: the program's
// state as a fresh process over a test installation, and a shown main window
// whose documents open in real document windows.
#pragma once

#include <string>

class frmMain;

namespace desktoptest {

// Built-in images, the installation's language table, the library started
// afresh on the installation's settings, online.
void startAsFreshProcess(const std::string& installationRoot);
// The library stopped, online again.
void stopAsFreshProcess();

// A new main window, shown and made the program's, whose documents open in
// document windows.
frmMain* showMainWindowForDocuments();
// Closes frame, waits for every top-level window to go and forgets the
// documents and the document windows' maker.
void closeMainWindowForDocuments(frmMain* frame);

}  // namespace desktoptest
