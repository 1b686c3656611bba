// A tool bar the keyboard reaches: it takes the focus as a control does (the
// document window sends it there on Shift+Tab from the tree), the arrow keys
// move between its tools and to the overflow arrow (GTK's own handling once
// the focus is inside), Enter or Space runs the focused tool.
#pragma once

#include <wx/toolbar.h>

typedef struct _GtkWidget GtkWidget;

namespace desktop {

class KeyboardToolBar : public wxToolBar {
public:
    KeyboardToolBar(wxWindow* parent, wxWindowID id, long style);

    bool AcceptsFocus() const override { return IsShown() && IsEnabled(); }
    bool AcceptsFocusFromKeyboard() const override { return AcceptsFocus(); }
    void SetFocus() override;
};

// GTK's own bar inside the toolkit's tool bar (which wraps it in an event
// box); NULL before it is made.
GtkWidget* GtkToolbarOf(wxToolBar* bar);

// Whether the focus is on one of bar's tools (or its overflow arrow).
bool HoldsFocus(wxToolBar* bar);

}  // namespace desktop
