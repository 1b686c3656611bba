// What the file operations ask of the windows above them: opening a file in
// a document window of the main window. The windows install it at start;
// without it (tests with no display) a document is not opened anywhere.
#pragma once

#include <wx/string.h>

#include <functional>

class wxWindow;

namespace desktop {

struct OperationHooks {
    // Opens path in a document window of frame (the main window), with the
    // file a ".tsr" mark was made for as secondPath ("" for any other).
    std::function<void(wxWindow* frame, const wxString& path, const wxString& secondPath)> openDocument;
};

OperationHooks& operationHooks();

}  // namespace desktop
