// Adding, expanding and clearing the nodes of a NodeTree, and keeping them
// out of in-place editing.
#include "node_tree.h"

#include <functional>
#include <vector>

#include "accessible_rows.h"

namespace {

// The store's own order puts containers before leaves; the nodes stand in
// the order they were added.
class AddedOrderStore : public wxDataViewTreeStore {
public:
    bool HasDefaultCompare() const override { return false; }
};

// The image lists of both trees begin alike: 3 and 4 a good and a bad
// certificate, 7 and 8 a signer, 9 and 10 a time mark.
const char* statusOfImage(int image) {
    switch (image) {
        case 3:
        case 7:
        case 9:
            return desktop::kStatusOk;
        case 4:
        case 8:
        case 10:
            return desktop::kStatusError;
        default:
            return "";
    }
}

}  // namespace

NodeTree::NodeTree(wxWindow* parent, wxWindowID id)
    : wxDataViewTreeCtrl(parent, id, wxDefaultPosition, wxDefaultSize, wxDV_NO_HEADER | wxDV_SINGLE) {
    auto* store = new AddedOrderStore;
    AssociateModel(store);
    store->DecRef();
    // The toolkit's tree column is editable: a double click or Enter would
    // open an editor on the node's text instead of activating the node.
    if (wxDataViewColumn* column = GetColumn(0); column != nullptr && column->GetRenderer() != nullptr)
        column->GetRenderer()->SetMode(wxDATAVIEW_CELL_INERT);
    Bind(wxEVT_DATAVIEW_ITEM_START_EDITING, [](wxDataViewEvent& event) { event.Veto(); });
    Bind(wxEVT_DATAVIEW_ITEM_EXPANDED, [this](wxDataViewEvent& event) {
        NameShownRows();
        event.Skip();
    });
}

wxDataViewItem NodeTree::AddNode(const wxDataViewItem& parent, const wxString& text, int image, wxClientData* data,
                                 bool container) {
    const wxDataViewItem item =
        container ? AppendContainer(parent, text, image, image, data) : AppendItem(parent, text, image, data);
    images_[item.GetID()] = image;
    return item;
}

int NodeTree::GetItemImage(const wxDataViewItem& item) const {
    const auto found = images_.find(item.GetID());
    return found == images_.end() ? NO_IMAGE : found->second;
}

wxString NodeTree::GetItemStatus(const wxDataViewItem& item) const { return statusOfImage(GetItemImage(item)); }

void NodeTree::ExpandAllNodes() {
    const int count = GetChildCount(wxDataViewItem());
    for (int i = 0; i < count; ++i) ExpandChildren(GetNthChild(wxDataViewItem(), static_cast<unsigned>(i)));
    NameShownRows();
}

void NodeTree::NameShownRows() {
    std::vector<desktop::AccessibleRow> rows;
    const std::function<void(const wxDataViewItem&)> add = [&](const wxDataViewItem& parent) {
        const int count = GetChildCount(parent);
        for (int i = 0; i < count; ++i) {
            const wxDataViewItem item = GetNthChild(parent, static_cast<unsigned>(i));
            rows.push_back({GetItemText(item), GetItemStatus(item)});
            if (IsContainer(item) && IsExpanded(item)) add(item);
        }
    };
    add(wxDataViewItem());
    desktop::NameRows(this, rows);
}

void NodeTree::Clear() {
    DeleteAllItems();
    images_.clear();
}
