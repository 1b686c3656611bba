// Window sizes on this toolkit. The forms give sizes in the pixels of
// another platform, where controls are smaller; GTK's need more room. A
// window keeps the form's size as its least and grows to what its content
// needs; a fixed control size is kept where it is enough.
#pragma once

class wxNotebook;
class wxTopLevelWindow;
class wxWindow;

namespace desktop {

// Lays out window (built at the form's size) and grows it to its content's
// best size; that size also becomes the least a resizable window can be
// dragged to. Called again after content was added, it grows once more.
void GrowToContent(wxTopLevelWindow* window);

// Grows the top-level window around page (a document window inside the
// main window's notebook) until page has what its content needs.
void GrowToHoldPage(wxWindow* page);

// Widens notebook so that its whole tab row fits without scroll arrows.
void ShowWholeTabRow(wxNotebook* notebook);

// A control made at a fixed size that may be smaller than what it needs
// here (a spin control too narrow for its buttons): the larger of the two
// becomes its size and its least size.
void AtLeastBestSize(wxWindow* control);

}  // namespace desktop
