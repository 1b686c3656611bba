// The bar itself never holds the focus in GTK; its tool buttons do.
#include "keyboard_tool_bar.h"

#include <gtk/gtk.h>

namespace desktop {
namespace {

bool focusIsIn(GtkWidget* bar) {
    GtkWidget* top = gtk_widget_get_toplevel(bar);
    GtkWidget* focus = GTK_IS_WINDOW(top) ? gtk_window_get_focus(GTK_WINDOW(top)) : nullptr;
    return focus != nullptr && gtk_widget_is_ancestor(focus, bar);
}

// GTK's bar lets the focus in only when it holds no focused child, and it
// keeps the last one after the focus has left it: forget it then, so that
// Tab and Shift+Tab come back in.
gboolean forgetLeftFocus(GtkWidget* bar, GtkDirectionType, gpointer) {
    if (!focusIsIn(bar)) gtk_container_set_focus_child(GTK_CONTAINER(bar), nullptr);
    return FALSE;
}

}  // namespace

KeyboardToolBar::KeyboardToolBar(wxWindow* parent, wxWindowID id, long style)
    : wxToolBar(parent, id, wxDefaultPosition, wxDefaultSize, style) {
    if (GtkWidget* bar = GtkToolbarOf(this)) g_signal_connect(bar, "focus", G_CALLBACK(forgetLeftFocus), nullptr);
}

GtkWidget* GtkToolbarOf(wxToolBar* bar) {
    GtkWidget* handle = static_cast<GtkWidget*>(bar->GetHandle());
    return handle != nullptr && GTK_IS_BIN(handle) ? gtk_bin_get_child(GTK_BIN(handle)) : handle;
}

bool HoldsFocus(wxToolBar* bar) {
    GtkWidget* inner = GtkToolbarOf(bar);
    return inner != nullptr && focusIsIn(inner);
}

void KeyboardToolBar::SetFocus() {
    GtkWidget* bar = GtkToolbarOf(this);
    // Into the first tool laid out.
    if (bar == nullptr || !gtk_widget_child_focus(bar, GTK_DIR_TAB_FORWARD)) wxToolBar::SetFocus();
}

}  // namespace desktop
