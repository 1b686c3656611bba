// The result list's rows and their colour.
#include "result_list.h"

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
}

}  // namespace desktop
