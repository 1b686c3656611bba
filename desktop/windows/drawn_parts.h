// What a screen reader reads of the parts a window draws itself: the tabs
// of the main window's notebook and their close buttons, the rows of a list
// control. On GTK such a window is one blank panel to ATK; these parts are
// added as accessible objects after its own children, each with a role, a
// name, whether it is on screen, and a "click" action where it has one.
#pragma once

#include <wx/string.h>
#include <wx/window.h>

#include <functional>
#include <vector>

namespace desktop {

struct DrawnPart {
    enum class Role { TabList, Tab, Button, List, ListItem };

    Role role = Role::Tab;
    wxString name;
    bool showing = true;
    bool selected = false;
    // What a click on the part does; none: the part has no action. Run
    // once the screen reader's request has been answered.
    std::function<void()> click;
    std::vector<DrawnPart> parts;
};

// The parts as they stand.
using DrawnPartsOf = std::function<std::vector<DrawnPart>()>;

// window's accessible takes role and lists describe()'s parts after its own
// children, described now and anew after each painting of the window (the
// parts change where it draws them anew). Called again, it replaces the description. describe is not
// called once the window is gone.
void ExposeDrawnParts(wxWindow* window, DrawnPart::Role role, DrawnPartsOf describe);

}  // namespace desktop
