// What a screen reader calls an input field: its label's text, given to the
// field's accessible object (on GTK the toolkit's controls have none of
// their own, and a field without a name is read as "text" or "spin").
#pragma once

#include <wx/stattext.h>
#include <wx/window.h>

namespace desktop {

// Names the field and every part of it that takes the focus (a date
// picker's text, say).
void NameField(wxWindow* field, const wxString& name);
// The label's text without the blank lines around it; called again when
// the label changes.
void NameFieldAfter(wxWindow* field, const wxStaticText* label);

}  // namespace desktop
