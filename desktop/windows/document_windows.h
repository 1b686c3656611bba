// How the main window makes the window that shows a document: made as a
// child of the main window, then loaded with the document's path and the
// file a time mark belongs to. The program's document window installs its
// maker; until one is installed a plain child titled with the path stands in.
#pragma once

// The settings first: the AUI header is empty without them.
#include <wx/defs.h>
#include <wx/aui/tabmdi.h>

namespace desktop {

class DocumentWindows {
public:
    virtual ~DocumentWindows() = default;
    virtual wxAuiMDIChildFrame* Create(wxAuiMDIParentFrame* parent, const wxString& path) = 0;
    // May close the window (a document that cannot be shown).
    virtual void Load(wxAuiMDIChildFrame* window, const wxString& path, const wxString& secondPath) = 0;
};

DocumentWindows& documentWindows();
// Installs windows (not owned); nullptr puts the stand-in back.
void useDocumentWindows(DocumentWindows* windows);

}  // namespace desktop
