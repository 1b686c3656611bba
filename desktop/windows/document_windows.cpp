#include "document_windows.h"

namespace desktop {
namespace {

class PlainDocumentWindows : public DocumentWindows {
public:
    wxAuiMDIChildFrame* Create(wxAuiMDIParentFrame* parent, const wxString& path) override {
        return new wxAuiMDIChildFrame(parent, wxID_ANY, path);
    }
    void Load(wxAuiMDIChildFrame*, const wxString&, const wxString&) override {}
};

DocumentWindows* installed = nullptr;

}  // namespace

DocumentWindows& documentWindows() {
    static PlainDocumentWindows plain;
    return installed != nullptr ? *installed : plain;
}

void useDocumentWindows(DocumentWindows* windows) { installed = windows; }

}  // namespace desktop
