// Document windows for the main window's tests, until the real document
// window exists: a plain child titled with its path that records its loads,
// can close itself during its load, and can run a handler that replaces its
// own window and then yields.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "document_windows.h"

namespace desktoptest {

struct LoadCall {
    wxString path, secondPath;
};

class StubDocuments : public desktop::DocumentWindows {
public:
    StubDocuments() { desktop::useDocumentWindows(this); }
    ~StubDocuments() override { desktop::useDocumentWindows(nullptr); }

    wxAuiMDIChildFrame* Create(wxAuiMDIParentFrame* parent, const wxString& path) override;
    void Load(wxAuiMDIChildFrame* window, const wxString& path, const wxString& secondPath) override;

    std::vector<LoadCall> loads;
    // Paths whose load fails: the window closes itself as a document window
    // does (ForgetDocument from inside the load).
    std::set<wxString> failing;
    // Windows made so far that still exist.
    std::set<wxWindow*> alive;
};

}  // namespace desktoptest
