// The payload of a tree item in the document window and the certificate
// chooser; the tree that holds the item owns and deletes it.
#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>
#include <wx/clntdata.h>

class NodeInfo : public wxClientData {
public:
    NodeInfo() = default;

    void AddLine(const wxString& line) { Lines.Add(line); }
    wxArrayString& GetLines() { return Lines; }
    void SetKind(int kind) { Kind = kind; }
    int GetKind() const { return Kind; }
    void SetIndex(int index) { Index = index; }
    int GetIndex() const { return Index; }
    void SetTag(const wxString& tag) { Tag = tag; }
    wxString GetTag() const { return Tag; }

private:
    // Result lines shown for the node.
    wxArrayString Lines;
    // Document window: 0 document, 1 signer's certificate, 2 signer of a
    // ".p7m", 3 signer of a ".m7m", another value the time mark. Every
    // creator sets what its readers use; 0 until then.
    int Kind = 0;
    // "AS" on the remote account node; the content name on a document node.
    wxString Tag;
    // Card, certificate or signer index.
    int Index = 0;
};
