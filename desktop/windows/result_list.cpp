// The result list's rows and their colour.
#include "result_list.h"

#include <gtk/gtk.h>

#include "accessible_rows.h"

namespace desktop {
namespace {

// A row's data is 1 when its check failed.
class ResultRowStore : public wxDataViewListStore {
public:
    bool GetAttrByRow(unsigned int row, unsigned int, wxDataViewItemAttr& attr) const override {
        if (GetItemData(GetItem(row)) != 1) return false;
        attr.SetColour(wxColour("Red"));
        return true;
    }
};

// The row a rebuilt list keeps in view, as GObject data on its tree view:
// the list's columns grow to their texts after the rows are in, and a
// horizontal scroll bar that comes then takes the bottom line away again.
constexpr const char* kRowInView = "ostrova-row-in-view";
constexpr const char* kFollowed = "ostrova-row-followed";

void scrollToKeptRow(GtkTreeView* view) {
    const int row = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(view), kRowInView)) - 1;
    if (row < 0) return;
    GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
    gtk_tree_view_scroll_to_cell(view, path, nullptr, FALSE, 0, 0);
    gtk_tree_path_free(path);
}

void onBoundsChanged(GtkAdjustment*, gpointer view) { scrollToKeptRow(GTK_TREE_VIEW(view)); }

// row: -1 for none.
void keepRowInView(wxDataViewListCtrl* list, int row) {
    GtkWidget* view = list->GtkGetTreeView();
    if (view == nullptr) return;
    if (g_object_get_data(G_OBJECT(view), kFollowed) == nullptr) {
        if (GtkAdjustment* vertical = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(view)); vertical != nullptr)
            g_signal_connect_object(vertical, "changed", G_CALLBACK(onBoundsChanged), view, GConnectFlags(0));
        g_object_set_data(G_OBJECT(view), kFollowed, GINT_TO_POINTER(1));
    }
    g_object_set_data(G_OBJECT(view), kRowInView, GINT_TO_POINTER(row + 1));
    scrollToKeptRow(GTK_TREE_VIEW(view));
}

}  // namespace

wxDataViewListCtrl* NewResultList(wxWindow* parent, const wxSize& size) {
    auto* list = new wxDataViewListCtrl(parent, wxID_ANY, wxDefaultPosition, size, wxDV_SINGLE);
    auto* store = new ResultRowStore;
    list->AssociateModel(store);
    store->DecRef();
    return list;
}

void ShowResultRows(wxDataViewListCtrl* list, const std::vector<ResultRow>& rows) {
    list->DeleteAllItems();
    list->ClearColumns();
    list->AppendTextColumn("Verifica", wxDATAVIEW_CELL_INERT, wxCOL_WIDTH_AUTOSIZE);
    list->AppendTextColumn("Risultato", wxDATAVIEW_CELL_INERT, wxCOL_WIDTH_AUTOSIZE);
    for (const ResultRow& row : rows) {
        wxVector<wxVariant> values;
        values.push_back(row.check);
        values.push_back(row.result);
        list->AppendItem(values, row.failed ? 1 : 0);
    }
    std::vector<AccessibleRow> named;
    for (const ResultRow& row : rows) named.push_back({row.check, row.failed ? kStatusError : kStatusOk});
    NameRows(list, named);
    // The list is only a few lines high: a node's first failed line is
    // brought into view, a node without one shows from its first line.
    size_t shown = 0;
    while (shown < rows.size() && !rows[shown].failed) ++shown;
    if (shown == rows.size()) shown = 0;
    keepRowInView(list, rows.empty() ? -1 : static_cast<int>(shown));
}

}  // namespace desktop
