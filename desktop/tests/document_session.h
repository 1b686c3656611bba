// What the document window tests set up around every test: the program's
// state as a fresh process over a test installation, and a shown main window
// whose documents open in real document windows; and how they drive those
// windows.
#pragma once

#include <wx/string.h>
#include <wx/dataview.h>

#include <string>
#include <vector>

class frmDocument;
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

// The document window registered for path, nullptr for none.
frmDocument* registeredDocument(const std::string& path);
// The first tree node, depth first, whose text is text; not ok for none.
wxDataViewItem findNode(frmDocument* window, const std::string& text);
// The tool with id, run as a click on it runs it.
void runTool(frmDocument* window, int id);
// The names in folder ("." and ".." left out); none when it cannot be read.
std::vector<std::string> filesIn(const wxString& folder);

}  // namespace desktoptest
