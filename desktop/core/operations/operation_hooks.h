// What the file operations ask of the windows above them: the main window,
// opening a file in one of its document windows, and the operation chooser.
// The main window installs them when it is made; without them (tests with
// no display) there is no main window and nothing is opened or chosen.
#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

#include <functional>

class wxWindow;

namespace desktop {

struct OperationHooks {
    // Opens path in a document window of frame (the main window), with the
    // file a ".tsr" mark was made for as secondPath ("" for any other).
    std::function<void(wxWindow* frame, const wxString& path, const wxString& secondPath)> openDocument;
    // Opens a file of no signed kind in a document window of frame.
    std::function<void(wxWindow* frame, const wxString& path)> openPlainDocument;
    // The operation chooser on files, modal, owned by frame (none in a later
    // instance): its result, 0 when an operation ran.
    std::function<int(wxWindow* frame, const wxArrayString& files)> chooseOperation;
    // The main window; none in a later instance.
    std::function<wxWindow*()> mainWindow;
};

OperationHooks& operationHooks();

}  // namespace desktop
