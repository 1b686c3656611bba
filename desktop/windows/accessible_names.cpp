// Accessible names through ATK, which the toolkit's GTK port leaves unset.
#include "accessible_names.h"

#include <gtk/gtk.h>

namespace desktop {
namespace {

// Gives every child window the same name, so a composite control's inner widgets are named too; a
// window without a native widget stops the descent below it.
void nameWidget(wxWindow* window, const wxScopedCharBuffer& utf8) {
    auto* widget = static_cast<GtkWidget*>(window->GetHandle());
    if (widget == nullptr) return;
    AtkObject* accessible = gtk_widget_get_accessible(widget);
    if (accessible != nullptr) atk_object_set_name(accessible, utf8.data());
    for (wxWindow* child : window->GetChildren()) nameWidget(child, utf8);
}

}  // namespace

void NameField(wxWindow* field, const wxString& name) {
    if (field != nullptr) nameWidget(field, name.utf8_str());
}

void NameFieldAfter(wxWindow* field, const wxStaticText* label) {
    // A null label leaves the field unnamed.
    if (label != nullptr) NameField(field, wxString(label->GetLabel()).Trim(true).Trim(false));
}

}  // namespace desktop
