// The main window: opening plain and signed files into document windows, the
// online switch, and the entries to the wizard, the dialogs and the update
// check. Only the first instance makes it. OpenDocuments (the registry of
// open documents, one window per path text) lives here: every part of the
// program opens a file in a window through OpenSignedDocument and
// OpenPlainDocument.
#pragma once

#include <wx/dnd.h>

#include <map>
#include <vector>

#include "handover_channel.h"
#include "handover_queue.h"
#include "main_frame_base.h"
#include "prompts.h"

class frmMain;

// The document windows by the path they show (compared exactly, case
// included); not owned, the toolkit destroys windows.
extern std::map<wxString, wxAuiMDIChildFrame*> OpenDocuments;

class frmMain : public frmMainI, public desktop::HandoverReceiver {
public:
    explicit frmMain(wxWindow* parent);
    ~frmMain() override;

    // Opens path (when it is an existing regular file) in a new document
    // window loaded with secondPath, replacing the window that showed it.
    void OpenSignedDocument(const wxString& path, const wxString& secondPath);
    void OpenPlainDocument(const wxString& path);
    // Called by a closing document window: drops the entry only when window
    // is the one registered for path.
    void ForgetDocument(const wxString& path, wxWindow* window);
    // The document windows arranged after an opening, a close, a resize and
    // at start-up: side by side, each in a tab row of its own, in opening
    // order, each an equal share of the width; one document fills the area.
    // Rows already split off stay split (the toolkit's tiling would split
    // the notebook anew each time). Done now and again once the current
    // event has been handled.
    void TileDocuments();
    // A path from a later instance: opened from the main loop, in order
    // (handover_queue.h), signed kinds with their verification.
    void ReceiveHandedPath(const wxString& path) override;

protected:
    void OnToolOpenDocument(wxCommandEvent& event) override;
    void OnToolOpenSigned(wxCommandEvent& event) override;
    void OnToolWizard(wxCommandEvent& event) override;
    void OnToolInfo(wxCommandEvent& event) override;
    void OnToolExit(wxCommandEvent& event) override;
    void OnMenuOpenDocument(wxCommandEvent& event) override;
    void OnMenuOpenSigned(wxCommandEvent& event) override;
    void OnMenuOnlineState(wxCommandEvent& event) override;
    void OnMenuWizard(wxCommandEvent& event) override;
    void OnMenuExit(wxCommandEvent& event) override;
    void OnMenuChangePin(wxCommandEvent& event) override;
    void OnMenuChangePuk(wxCommandEvent& event) override;
    void OnMenuUnblockPin(wxCommandEvent& event) override;
    void OnMenuChooseCertificate(wxCommandEvent& event) override;
    void OnMenuOptions(wxCommandEvent& event) override;
    void OnMenuUpdates(wxCommandEvent& event) override;

private:
    // The open-file chooser of slots 1, 2, 6 and 7, starting in the last
    // folder, which becomes the chooser's folder when a file was chosen.
    desktop::OpenFileChoice askForFile(const wxString& message, const wxString& wildcard);
    void askAndOpenPlain();
    void askAndOpenSigned();
    // The two wizard steps, then the chosen operation.
    void runWizard();
    void openHandedPath(const wxString& path);
    void tileNow();
    void tileLater();
    void shareTheWidth(wxAuiNotebook* notebook, const std::vector<wxAuiTabCtrl*>& rows);

    bool retilePending_ = false;
    // The window opened last, selected again once the current event is over.
    wxAuiMDIChildFrame* selectAfterTiling_ = nullptr;
    int nextLayer_ = 1;
    int tiledWidth_ = 0;

    desktop::HandoverQueue handedOver_{[this](const wxString& path) { openHandedPath(path); }};
};

// Files dropped on the main window: the first one opens.
class DnDFile : public wxFileDropTarget {
public:
    explicit DnDFile(frmMain* owner) : owner_(owner) {}
    bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& names) override;

private:
    frmMain* owner_;
};
