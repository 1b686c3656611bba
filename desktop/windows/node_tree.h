// The tree of the document window and of the certificate chooser: the
// native data-view tree, so that a screen reader reads every node's text,
// with the image index of each node kept as the generic tree kept it. Its
// nodes are never edited in place: a double click or Enter only sends the
// activation.
#pragma once

#include <wx/dataview.h>

#include <unordered_map>

class NodeTree : public wxDataViewTreeCtrl {
public:
    NodeTree(wxWindow* parent, wxWindowID id);

    // parent: an invalid item for a top-level node. The tree owns data.
    // Only a container can take children.
    wxDataViewItem AddNode(const wxDataViewItem& parent, const wxString& text, int image, wxClientData* data,
                           bool container);
    int GetItemImage(const wxDataViewItem& item) const;
    // Also names the shown rows for a screen reader.
    void ExpandAllNodes();
    void Clear();

    // The words a screen reader reads after the node's text: "OK" or
    // "Errore" for a node whose image tells a verdict, else "".
    wxString GetItemStatus(const wxDataViewItem& item) const;
    // Names the rows shown now, each with its status; done again whenever
    // a node opens.
    void NameShownRows();

private:
    std::unordered_map<void*, int> images_;
};
