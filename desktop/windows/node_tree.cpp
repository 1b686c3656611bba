// Adding, expanding and clearing the nodes of a NodeTree.
#include "node_tree.h"

namespace {

// The store's own order puts containers before leaves; the nodes stand in
// the order they were added.
class AddedOrderStore : public wxDataViewTreeStore {
public:
    bool HasDefaultCompare() const override { return false; }
};

}  // namespace

NodeTree::NodeTree(wxWindow* parent, wxWindowID id)
    : wxDataViewTreeCtrl(parent, id, wxDefaultPosition, wxDefaultSize, wxDV_NO_HEADER | wxDV_SINGLE) {
    auto* store = new AddedOrderStore;
    AssociateModel(store);
    store->DecRef();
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

void NodeTree::ExpandAllNodes() {
    const int count = GetChildCount(wxDataViewItem());
    for (int i = 0; i < count; ++i) ExpandChildren(GetNthChild(wxDataViewItem(), static_cast<unsigned>(i)));
}

void NodeTree::Clear() {
    DeleteAllItems();
    images_.clear();
}
