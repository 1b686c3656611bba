// The size a window of the program must have: the form's size, grown in
// each direction only as far as its content needs on this toolkit.
#pragma once

#include <wx/window.h>

namespace desktoptest {

inline wxSize grownSize(const wxWindow* window, wxSize formSize) {
    formSize.IncTo(window->GetMinSize());
    return formSize;
}

}  // namespace desktoptest
