// What a screen reader reads of a data-view tree or list: the control named
// as a whole, and each row's cells named with the row's status in words
// after its label ("OK", "Errore"), since the status otherwise shows only as
// an icon or a colour. GTK makes the cells' accessible objects lazily and
// names them after their text only; these names are given to the objects
// themselves, so they hold until the rows are removed.
#pragma once

#include <wx/dataview.h>

#include <vector>

namespace desktop {

// The words a row's status is read as; "" for a row without one.
extern const char* const kStatusOk;
extern const char* const kStatusError;

struct AccessibleRow {
    wxString label;
    wxString status;
};

// Names the window alone, not its children (a tool bar's inner bar too).
void NameWindow(wxWindow* window, const wxString& name);
// Names the control (its scroll pane and the table inside).
void NameDataView(wxDataViewCtrl* control, const wxString& name);
// rows: the shown rows, top to bottom, as the toolkit lays them out (a
// collapsed node's children are not rows). The first cell of each row is
// named "label, status" (the label alone without a status); an icon inside
// it is named by the status, or by the label.
void NameRows(wxDataViewCtrl* control, const std::vector<AccessibleRow>& rows);

}  // namespace desktop
