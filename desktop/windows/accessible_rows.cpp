// Row and control names through ATK's table interface of the tree view.
#include "accessible_rows.h"

#include <gtk/gtk.h>

namespace desktop {

const char* const kStatusOk = "OK";
const char* const kStatusError = "Errore";

namespace {

AtkObject* tableOf(wxDataViewCtrl* control) {
    GtkWidget* view = control->GtkGetTreeView();
    if (view == nullptr) return nullptr;
    AtkObject* accessible = gtk_widget_get_accessible(view);
    return accessible != nullptr && ATK_IS_TABLE(accessible) ? accessible : nullptr;
}

void nameObject(AtkObject* object, const wxString& name) {
    if (object != nullptr) atk_object_set_name(object, name.utf8_str().data());
}

// The toolkit wraps a tool bar in a panel of its own: the tool bar inside
// takes the name too.
void nameInnerToolBars(GtkWidget* widget, const wxString& name) {
    if (!GTK_IS_CONTAINER(widget)) return;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* at = children; at != nullptr; at = at->next) {
        auto* child = static_cast<GtkWidget*>(at->data);
        if (GTK_IS_TOOLBAR(child)) nameObject(gtk_widget_get_accessible(child), name);
    }
    g_list_free(children);
}

}  // namespace

void NameWindow(wxWindow* window, const wxString& name) {
    if (window == nullptr) return;
    if (auto* widget = static_cast<GtkWidget*>(window->GetHandle()); widget != nullptr) {
        nameObject(gtk_widget_get_accessible(widget), name);
        nameInnerToolBars(widget, name);
    }
}

void NameDataView(wxDataViewCtrl* control, const wxString& name) {
    if (control == nullptr) return;
    if (auto* outer = static_cast<GtkWidget*>(control->GetHandle()); outer != nullptr)
        nameObject(gtk_widget_get_accessible(outer), name);
    nameObject(tableOf(control), name);
}

void NameRows(wxDataViewCtrl* control, const std::vector<AccessibleRow>& rows) {
    AtkObject* table = control == nullptr ? nullptr : tableOf(control);
    if (table == nullptr) return;
    const int shown = atk_table_get_n_rows(ATK_TABLE(table));
    for (int row = 0; row < shown && row < static_cast<int>(rows.size()); ++row) {
        const AccessibleRow& at = rows[static_cast<size_t>(row)];
        AtkObject* cell = atk_table_ref_at(ATK_TABLE(table), row, 0);
        if (cell == nullptr) continue;
        const wxString name = at.status.empty() ? at.label : at.label + ", " + at.status;
        nameObject(cell, name);
        // An icon and a text in one column: a cell of cells. The text cell
        // keeps the label it shows.
        const int parts = atk_object_get_n_accessible_children(cell);
        for (int part = 0; part < parts; ++part) {
            AtkObject* child = atk_object_ref_accessible_child(cell, part);
            if (child == nullptr) continue;
            if (atk_object_get_role(child) != ATK_ROLE_TEXT && !ATK_IS_TEXT(child))
                nameObject(child, at.status.empty() ? at.label : at.status);
            g_object_unref(child);
        }
        g_object_unref(cell);
    }
}

}  // namespace desktop
