#include "window_sizing.h"

#include <wx/display.h>
#include <wx/frame.h>
#include <wx/notebook.h>
#include <wx/sizer.h>
#include <wx/toolbar.h>
#include <wx/toplevel.h>

#include <algorithm>

namespace desktop {

namespace {

// The client size the content needs: the sizer's least size, and for a
// frame without one the width of its tool bar.
wxSize neededClientSize(wxTopLevelWindow* window) {
    wxSize need;
    if (wxSizer* sizer = window->GetSizer()) need = sizer->GetMinSize();
    if (auto* frame = dynamic_cast<wxFrame*>(window)) {
        if (wxToolBar* tools = frame->GetToolBar()) need.IncTo(wxSize(tools->GetBestSize().x, 0));
    }
    return need;
}

// No window grows past the screen it is on.
wxSize withinDisplay(const wxWindow* window, wxSize size) {
    const wxRect area = wxDisplay(window).GetClientArea();
    if (area.width > 0 && area.height > 0) size.DecTo(area.GetSize());
    return size;
}

void growTo(wxTopLevelWindow* window, const wxSize& need) {
    window->SetMinSize(withinDisplay(window, need));
    wxSize size = window->GetSize();
    size.IncTo(need);
    window->SetSize(withinDisplay(window, size));
    window->Layout();
}

}  // namespace

void GrowToContent(wxTopLevelWindow* window) {
    window->Layout();
    growTo(window, window->ClientToWindowSize(neededClientSize(window)));
}

void GrowToHoldPage(wxWindow* page) {
    auto* top = dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(page));
    if (top == nullptr || page->GetSizer() == nullptr) return;
    top->Layout();
    const wxSize need = page->GetSizer()->GetMinSize(), have = page->GetClientSize();
    const wxSize more(std::max(0, need.x - have.x), std::max(0, need.y - have.y));
    if (more.x > 0 || more.y > 0) growTo(top, top->GetSize() + more);
}

void ShowWholeTabRow(wxNotebook* notebook) {
    // GTK does not tell its tabs' widths ahead of drawing: each tab is its
    // text and the theme's padding, frame and gap (about 30 pixels in the
    // themes seen; 40 leaves room).
    constexpr int kTabChrome = 40;
    int row = 0;
    for (size_t page = 0; page < notebook->GetPageCount(); ++page)
        row += notebook->GetTextExtent(notebook->GetPageText(page)).x + kTabChrome;
    wxSize least = notebook->GetMinSize();
    least.IncTo(wxSize(row, notebook->GetBestSize().y));
    notebook->SetMinSize(least);
}

void AtLeastBestSize(wxWindow* control) {
    control->InvalidateBestSize();
    wxSize size = control->GetSize();
    size.IncTo(control->GetBestSize());
    control->SetMinSize(size);
    control->SetSize(size);
}

}  // namespace desktop
