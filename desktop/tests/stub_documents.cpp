/*
 * Stub document windows for the main window's tests. Each window made by Create is in the alive
 * set for exactly as long as it exists. Load records every path pair and, for a path in failing,
 * forgets its own window from inside the load.
 */
#include "stub_documents.h"

#include "main_frame.h"
#include "ostrova.h"
#include "window_retirement.h"

namespace desktoptest {
namespace {

class StubWindow : public wxAuiMDIChildFrame {
public:
    StubWindow(wxAuiMDIParentFrame* parent, const wxString& path, std::set<wxWindow*>& alive)
        : wxAuiMDIChildFrame(parent, wxID_ANY, path), alive_(alive) {
        alive_.insert(this);
    }
    ~StubWindow() override { alive_.erase(this); }

private:
    // Held by reference, so the StubDocuments set must outlive every window made from it.
    std::set<wxWindow*>& alive_;
};

}  // namespace

wxAuiMDIChildFrame* StubDocuments::Create(wxAuiMDIParentFrame* parent, const wxString& path) {
    return new StubWindow(parent, path, alive);
}

void StubDocuments::Load(wxAuiMDIChildFrame* window, const wxString& path, const wxString& secondPath) {
    desktop::HandlerScope inHandler(window);
    loads.push_back({path, secondPath});
    if (failing.count(path) != 0) theMainFrame->ForgetDocument(path, window);
}

}  // namespace desktoptest
