// A tool bar the keyboard reaches: Tab stops on it as on any control, the
// arrow keys move between its tools and to the overflow arrow (GTK's own
// handling once the focus is inside), Enter or Space runs the focused tool.
#pragma once

#include <wx/toolbar.h>

namespace desktop {

class KeyboardToolBar : public wxToolBar {
public:
    KeyboardToolBar(wxWindow* parent, wxWindowID id, long style);

    bool AcceptsFocus() const override { return IsShown() && IsEnabled(); }
    bool AcceptsFocusFromKeyboard() const override { return AcceptsFocus(); }
    void SetFocus() override;
};

// Whether the focus is on one of bar's tools (or its overflow arrow).
bool HoldsFocus(wxToolBar* bar);

}  // namespace desktop
