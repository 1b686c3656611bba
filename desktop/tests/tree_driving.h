// How the window tests read and drive the data-view trees and lists of the
// document window and the certificate chooser: through the display as a
// user does (a double click, Enter), or by sending the events a click sends
// where only the outcome of a selection matters.
#pragma once

#include <wx/dataview.h>

#include <functional>
#include <string>
#include <vector>

#include "node_tree.h"
#include "text_conversion.h"

namespace desktoptest {

// parent: an invalid item for the top-level nodes.
inline std::vector<wxDataViewItem> childrenOf(const NodeTree* tree, const wxDataViewItem& parent) {
    std::vector<wxDataViewItem> items;
    const int count = tree->GetChildCount(parent);
    for (int i = 0; i < count; ++i) items.push_back(tree->GetNthChild(parent, static_cast<unsigned>(i)));
    return items;
}

// The tree's one top-level node.
inline wxDataViewItem rootOf(const NodeTree* tree) { return tree->GetNthChild(wxDataViewItem(), 0); }

// Not ok for a node without children.
inline wxDataViewItem lastChildOf(const NodeTree* tree, const wxDataViewItem& parent) {
    const std::vector<wxDataViewItem> items = childrenOf(tree, parent);
    return items.empty() ? wxDataViewItem() : items.back();
}

// Every node, depth first, with its depth (0 for the top level).
inline void walkNodes(const NodeTree* tree, const std::function<void(const wxDataViewItem&, int)>& visit,
                      const wxDataViewItem& from = wxDataViewItem(), int depth = 0) {
    for (const wxDataViewItem& item : childrenOf(tree, from)) {
        visit(item, depth);
        walkNodes(tree, visit, item, depth + 1);
    }
}

// The first node, depth first, whose text is text; not ok for none.
inline wxDataViewItem findNodeIn(const NodeTree* tree, const std::string& text,
                                 const wxDataViewItem& from = wxDataViewItem()) {
    wxDataViewItem hit;
    walkNodes(
        tree,
        [&](const wxDataViewItem& item, int) {
            if (!hit.IsOk() && LocalBytes(tree->GetItemText(item)) == text) hit = item;
        },
        from);
    return hit;
}

inline size_t countNodes(const NodeTree* tree) {
    size_t count = 0;
    walkNodes(tree, [&](const wxDataViewItem&, int) { ++count; });
    return count;
}

// A selection made in code sends no event on GTK: the event a click sends
// follows it.
inline void selectAsClick(wxDataViewCtrl* control, const wxDataViewItem& item) {
    control->Select(item);
    wxDataViewEvent event(wxEVT_DATAVIEW_SELECTION_CHANGED, control, item);
    control->ProcessWindowEvent(event);
}

// Through the display (desktop_tree_input): each waits for the state it
// needs (the table mapped, the row laid out in view, the row focused in the
// active window), false when it never came.
// The row lies wholly inside the table's visible part.
bool rowInView(wxDataViewCtrl* control, const wxDataViewItem& item);
// An in-place editor is open on the table.
bool editorOpen(wxDataViewCtrl* control);
// A click on the middle of the row.
bool clickRow(wxDataViewCtrl* control, const wxDataViewItem& item);
// A double click on the middle of the row.
bool doubleClickRow(wxDataViewCtrl* control, const wxDataViewItem& item);
// Enter with the row as the table's focused row.
bool pressEnterOnRow(wxDataViewCtrl* control, const wxDataViewItem& item);
// A double click on the row, and then every handler of the activation it
// sent has returned.
bool activateByDoubleClick(wxDataViewCtrl* control, const wxDataViewItem& item);

inline bool rowIsRed(wxDataViewListCtrl* list, unsigned row) {
    wxDataViewItemAttr attr;
    return list->GetStore()->GetAttrByRow(row, 0, attr) && attr.HasColour() && attr.GetColour() == wxColour("Red");
}

}  // namespace desktoptest
