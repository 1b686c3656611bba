// The drivers of tree_driving.h that go through the display: GTK tells
// where a row lies on screen, which row has the focus and whether an editor
// is open; the input goes through the X server's test extension.
#include "tree_driving.h"

#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <memory>

#include "wait_until.h"

namespace desktoptest {

// The row lies wholly inside the table's visible part.
bool rowInView(wxDataViewCtrl* control, const wxDataViewItem& item) {
    const wxRect rect = control->GetItemRect(item);
    GtkWidget* view = control->GtkGetTreeView();
    return !rect.IsEmpty() && rect.y >= 0 && rect.GetBottom() < gtk_widget_get_allocated_height(view);
}

// An in-place editor is open on the table (GTK puts it in as a child).
bool editorOpen(wxDataViewCtrl* control) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(control->GtkGetTreeView()));
    const bool open = children != nullptr;
    g_list_free(children);
    return open;
}

namespace {

// The row's rectangle in the control's table, relative to the table's
// own window; empty while the row is not laid out on screen.
wxRect rowRect(wxDataViewCtrl* control, const wxDataViewItem& item) { return control->GetItemRect(item); }

// The table on screen: mapped and laid out, its row at a place.
bool waitForRowOnScreen(wxDataViewCtrl* control, const wxDataViewItem& item) {
    control->EnsureVisible(item);
    return testkit::gui::waitUntil(
        [&] { return gtk_widget_get_mapped(control->GtkGetTreeView()) && rowInView(control, item); });
}

// The pointer moved to the middle of the row, through the display.
bool pointAtRow(wxDataViewCtrl* control, const wxDataViewItem& item) {
    if (!waitForRowOnScreen(control, item)) return false;
    const wxRect rect = rowRect(control, item);
    gint x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(control->GtkGetTreeView()), &x, &y);
    const wxPoint at(x + rect.x + rect.width / 2, y + rect.y + rect.height / 2);
    wxUIActionSimulator input;
    input.MouseMove(at);
    // The pointer is there before the buttons go down.
    return testkit::gui::waitUntil([&] { return wxGetMousePosition() == at; });
}

}  // namespace

bool clickRow(wxDataViewCtrl* control, const wxDataViewItem& item) {
    if (!pointAtRow(control, item)) return false;
    wxUIActionSimulator().MouseClick();
    return true;
}

bool doubleClickRow(wxDataViewCtrl* control, const wxDataViewItem& item) {
    if (!pointAtRow(control, item)) return false;
    wxUIActionSimulator().MouseDblClick();
    return true;
}

// Enter through the display with the row as the table's focused row.
bool pressEnterOnRow(wxDataViewCtrl* control, const wxDataViewItem& item) {
    if (!waitForRowOnScreen(control, item)) return false;
    GtkWidget* view = control->GtkGetTreeView();
    // The window of the display, not a document pane inside the main window.
    GtkWidget* top = gtk_widget_get_toplevel(view);
    const auto active = [&] { return GTK_IS_WINDOW(top) && gtk_window_is_active(GTK_WINDOW(top)); };
    if (!testkit::gui::waitUntil([&] {
            if (!active()) gtk_window_present(GTK_WINDOW(top));
            if (!gtk_widget_has_focus(view)) control->SetFocus();
            if (control->GetCurrentItem() != item) control->SetCurrentItem(item);
            return active() && gtk_widget_has_focus(view) && control->GetCurrentItem() == item;
        }))
        return false;
    wxUIActionSimulator input;
    input.Char(WXK_RETURN);
    return true;
}

bool activateByDoubleClick(wxDataViewCtrl* control, const wxDataViewItem& item) {
    auto handled = std::make_shared<bool>(false);
    // Bound on the control, it runs before the window's own handler; the
    // call after it runs once that one has returned.
    const auto seen = [handled](wxDataViewEvent& event) {
        wxTheApp->CallAfter([handled] { *handled = true; });
        event.Skip();
    };
    control->Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED, seen);
    const bool done = doubleClickRow(control, item) && testkit::gui::waitUntil([&] { return *handled; });
    control->Unbind(wxEVT_DATAVIEW_ITEM_ACTIVATED, seen);
    return done;
}

}  // namespace desktoptest
