// The main window's handlers and the registry of open documents.
#include "main_frame.h"

#include <sys/stat.h>
#include <wx/aui/auibook.h>
#include <wx/aui/dockart.h>
#include <wx/aui/framemanager.h>
#include <wx/weakref.h>

#include <algorithm>
#include <vector>

#include "about_box.h"
#include "accessible_rows.h"
#include "builtin_images.h"
#include "cert_chooser.h"
#include "document_windows.h"
#include "drawn_parts.h"
#include "engine_bridge.h"
#include "halvard.h"
#include "offline_question.h"
#include "operation_hooks.h"
#include "operation_wizard.h"
#include "options_dialog.h"
#include "ostrova.h"
#include "pin_puk_dialog.h"
#include "prompts.h"
#include "text_conversion.h"
#include "update_dialog.h"
#include "window_retirement.h"

std::map<wxString, wxAuiMDIChildFrame*> OpenDocuments;

namespace {

// An existing regular file, links followed: a folder opens nothing, and a
// FIFO or a device would block the load.
bool isRegularFile(const wxString& path) {
    struct stat info;
    return stat(LocalBytes(path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// As a click on the tab's close button: the notebook asks the page to close.
void closeTabAsClicked(wxAuiTabCtrl* row, wxWindow* page) {
    const int at = row == nullptr || page == nullptr ? wxNOT_FOUND : row->GetIdxFromWindow(page);
    if (at == wxNOT_FOUND) return;
    wxAuiNotebookEvent event(wxEVT_AUINOTEBOOK_BUTTON, row->GetId());
    event.SetSelection(at);
    event.SetInt(wxAUI_BUTTON_CLOSE);
    event.SetEventObject(row);
    row->GetEventHandler()->ProcessEvent(event);
}

// The tabs of one row as they are drawn: each by its file as it shows, the
// close button, where the tab has one, by the file after "Chiudi".
std::vector<desktop::DrawnPart> drawnTabsOf(wxAuiTabCtrl* row) {
    std::vector<desktop::DrawnPart> tabs;
    const unsigned flags = row->GetFlags();
    for (size_t i = 0; i < row->GetPageCount(); ++i) {
        const wxAuiNotebookPage& page = row->GetPage(i);
        desktop::DrawnPart tab;
        tab.role = desktop::DrawnPart::Role::Tab;
        tab.name = page.caption;
        // A tab scrolled out of the row is laid out nowhere.
        tab.showing = row->IsShownOnScreen() && !page.rect.IsEmpty();
        tab.selected = page.active;
        if ((flags & wxAUI_NB_CLOSE_ON_ALL_TABS) || ((flags & wxAUI_NB_CLOSE_ON_ACTIVE_TAB) && page.active)) {
            desktop::DrawnPart close;
            close.role = desktop::DrawnPart::Role::Button;
            close.name = "Chiudi " + page.caption;
            close.showing = tab.showing;
            close.click = [row = wxWeakRef<wxAuiTabCtrl>(row), window = wxWeakRef<wxWindow>(page.window)] {
                closeTabAsClicked(row, window);
            };
            tab.parts.push_back(close);
        }
        tabs.push_back(tab);
    }
    return tabs;
}

}  // namespace

frmMain::frmMain(wxWindow* parent) : frmMainI(parent) {
    wxIcon icon;
    icon.CopyFromBitmap(GetBitmapResource("vellumark"));
    SetIcon(icon);
    SetDropTarget(new DnDFile(this));
    desktop::NameWindow(m_toolBar, "Strumenti");
    // The network question keeps the item right, also while this window is
    // still hidden.
    desktop::setOnlineItem([this](bool online) { m_menuOnline->Check(online); });
    // The operations open their results in the main window they were given.
    desktop::OperationHooks& hooks = desktop::operationHooks();
    hooks.openDocument = [](wxWindow* frame, const wxString& path, const wxString& secondPath) {
        if (auto* main = dynamic_cast<frmMain*>(frame)) main->OpenSignedDocument(path, secondPath);
    };
    hooks.openPlainDocument = [](wxWindow* frame, const wxString& path) {
        if (auto* main = dynamic_cast<frmMain*>(frame)) main->OpenPlainDocument(path);
    };
    // The shares are shares of the width the area has now.
    if (wxAuiNotebook* notebook = GetNotebook()) {
        notebook->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
            event.Skip();
            if (event.GetSize().x == tiledWidth_) return;
            tiledWidth_ = event.GetSize().x;
            tileLater();
        });
    }
}

frmMain::~frmMain() {
    desktop::setOnlineItem(nullptr);
    // The server hands paths to this window: it goes with it.
    if (desktop::app().GetMainFrame() == this) desktop::app().DeleteServer();
}

void frmMain::OpenSignedDocument(const wxString& path, const wxString& secondPath) {
    if (!isRegularFile(path)) return;
    // Blanks are trimmed only to see whether anything is left: on this
    // system "a.p7m " and "a.p7m" are two files.
    if (wxString(path).Trim(true).empty()) return;
    auto registered = OpenDocuments.find(path);
    if (registered != OpenDocuments.end()) {
        wxAuiMDIChildFrame* old = registered->second;
        OpenDocuments.erase(registered);
        desktop::RetireWindow(old);
    }
    desktop::DocumentWindows& windows = desktop::documentWindows();
    wxAuiMDIChildFrame* window = windows.Create(this, path);
    OpenDocuments[path] = window;
    windows.Load(window, path, secondPath);
    // A load that closed its window leaves nothing to show or arrange.
    if (desktop::IsRetired(window)) return;
    window->Show();
    TileDocuments();
    // The new pane is the one the user looks at, also once the window a
    // tool ran in has gone after it.
    window->Activate();
    selectAfterTiling_ = window;
}

void frmMain::OpenPlainDocument(const wxString& path) { OpenSignedDocument(path, wxString()); }

void frmMain::ReceiveHandedPath(const wxString& path) { handedOver_.Push(path); }

void frmMain::openHandedPath(const wxString& path) {
    if (desktop::IsSignedDocumentName(path))
        OpenSignedDocument(path, wxString());
    else
        OpenPlainDocument(path);
}

void frmMain::ForgetDocument(const wxString& path, wxWindow* window) {
    auto registered = OpenDocuments.find(path);
    if (registered == OpenDocuments.end() || registered->second != window) return;
    OpenDocuments.erase(registered);
    desktop::RetireWindow(window);
}

void frmMain::TileDocuments() {
    tileNow();
    // A closing window leaves its row only once its handler has returned:
    // the shares are settled again after that.
    tileLater();
}

void frmMain::tileLater() {
    if (retilePending_) return;
    retilePending_ = true;
    CallAfter([this] {
        retilePending_ = false;
        tileNow();
        wxAuiMDIChildFrame* chosen = selectAfterTiling_;
        selectAfterTiling_ = nullptr;
        wxAuiNotebook* notebook = GetNotebook();
        if (chosen != nullptr && notebook != nullptr && notebook->GetPageIndex(chosen) != wxNOT_FOUND &&
            !desktop::IsRetired(chosen))
            chosen->Activate();
    });
}

void frmMain::tileNow() {
    wxAuiNotebook* notebook = GetNotebook();
    if (notebook == nullptr) return;
    // A page that shares its tab row is split off to the right edge, so the
    // rows stand left to right in page order.
    std::vector<wxAuiTabCtrl*> rows;
    for (size_t i = 0; i < notebook->GetPageCount(); ++i) {
        wxAuiTabCtrl* row = nullptr;
        int at = 0;
        if (!notebook->FindTab(notebook->GetPage(i), &row, &at)) continue;
        if (std::find(rows.begin(), rows.end(), row) == rows.end()) {
            rows.push_back(row);
            continue;
        }
        notebook->Split(i, wxRIGHT);
        if (notebook->FindTab(notebook->GetPage(i), &row, &at)) rows.push_back(row);
    }
    shareTheWidth(notebook, rows);
    // The notebook draws its tabs itself: a screen reader gets them here.
    for (wxAuiTabCtrl* row : rows)
        desktop::ExposeDrawnParts(row, desktop::DrawnPart::Role::TabList, [row] { return drawnTabsOf(row); });
}

namespace {

// The notebook's own bookkeeping that its public face does not reach: the
// frame that lays out a tab row, and the layout manager.
struct NotebookInsides : wxAuiNotebook {
    static wxWindow* frameOf(wxAuiNotebook* notebook, wxAuiTabCtrl* row) {
        return (notebook->*(&NotebookInsides::GetTabFrameFromTabCtrl))(row);
    }
    static wxAuiManager& managerOf(wxAuiNotebook* notebook) { return notebook->*(&NotebookInsides::m_mgr); }
};

}  // namespace

void frmMain::shareTheWidth(wxAuiNotebook* notebook, const std::vector<wxAuiTabCtrl*>& rows) {
    if (rows.size() < 2) return;
    wxAuiManager& manager = NotebookInsides::managerOf(notebook);
    // The toolkit gives a split a third of the width at most, and a later
    // one a fixed 180 pixels; each row gets an equal share here instead.
    manager.SetDockSizeConstraint(1.0, 1.0);
    const int count = static_cast<int>(rows.size());
    const int sash = manager.GetArtProvider()->GetMetric(wxAUI_DOCKART_SASH_SIZE);
    const wxSize area = notebook->GetClientSize();
    const int share = std::max(1, (area.x - (count - 1) * sash) / count);
    // A dock keeps the width it first had; rows moved into fresh layers get
    // docks sized anew. Layer order is left to right beside the centre.
    const int base = nextLayer_;
    nextLayer_ += count;
    if (nextLayer_ > 1000000) nextLayer_ = 1;
    for (int k = 0; k < count; ++k) {
        wxWindow* frame = NotebookInsides::frameOf(notebook, rows[k]);
        if (frame == nullptr) continue;
        wxAuiPaneInfo& pane = manager.GetPane(frame);
        if (!pane.IsOk()) continue;
        if (k == 0) {
            pane.Centre().Layer(0).Row(0).Position(0);
        } else {
            pane.Right().Layer(base + k).Row(0).Position(0).BestSize(share, area.y).MinSize(1, -1);
        }
    }
    manager.Update();
}

desktop::OpenFileChoice frmMain::askForFile(const wxString& message, const wxString& wildcard) {
    Ostrova& app = desktop::app();
    const desktop::OpenFileChoice choice =
        desktop::prompts().ChooseOpenFile({message, app.GetLastDir(), wildcard, wxString()}, this);
    // After a cancel nothing opens and the last folder stays.
    if (!choice.path.empty()) app.SetLastDir(choice.folder);
    return choice;
}

void frmMain::askAndOpenPlain() { OpenPlainDocument(askForFile("Seleziona un file..", "Tutti i file (*.*)|*").path); }

void frmMain::askAndOpenSigned() {
    const wxString path = askForFile("Seleziona busta firmata..",
                                     "File firmati digitalmente (*.p7m)|*.p7m|File firmati e marcati digitalmente "
                                     "(*.m7m)|*.m7m|Marca temporale (*.tsr)|*.tsr")
                              .path;
    OpenSignedDocument(path, wxString());
}

void frmMain::OnToolOpenDocument(wxCommandEvent&) { askAndOpenPlain(); }
void frmMain::OnMenuOpenDocument(wxCommandEvent&) { askAndOpenPlain(); }
void frmMain::OnToolOpenSigned(wxCommandEvent&) { askAndOpenSigned(); }
void frmMain::OnMenuOpenSigned(wxCommandEvent&) { askAndOpenSigned(); }
void frmMain::OnToolExit(wxCommandEvent&) { Close(false); }
void frmMain::OnToolWizard(wxCommandEvent&) { runWizard(); }
void frmMain::OnMenuWizard(wxCommandEvent&) { runWizard(); }

void frmMain::runWizard() {
    // Step 2 goes before step 1.
    frmWizzard1 step1(this);
    if (step1.ShowModal() != 1) return;
    frmWizzard2 step2(this, step1.GetFilePath());
    if (step2.ShowModal() == 1) RunWizardOperation(this, &step1, &step2);
}

void frmMain::OnToolInfo(wxCommandEvent&) {
    frmAbout about(this);
    about.ShowModal();
}
void frmMain::OnMenuExit(wxCommandEvent&) { Close(false); }

void frmMain::OnMenuOnlineState(wxCommandEvent&) {
    // The item's own state: the toolkit has toggled it already.
    desktop::LibraryCall call;
    SET_NetworkState(m_menuOnline->IsChecked() ? 1 : 0);
}

void frmMain::OnMenuChangePin(wxCommandEvent&) {
    frmGestionePinPuk dialog(this, ChangePin);
    dialog.ShowModal();
}

void frmMain::OnMenuChangePuk(wxCommandEvent&) {
    frmGestionePinPuk dialog(this, ChangePuk);
    dialog.ShowModal();
}

void frmMain::OnMenuUnblockPin(wxCommandEvent&) {
    frmGestionePinPuk dialog(this, UnblockPin);
    dialog.ShowModal();
}

void frmMain::OnMenuChooseCertificate(wxCommandEvent&) {
    frmChoseCert dialog(this, 0);
    dialog.ShowModal();
}

void frmMain::OnMenuOptions(wxCommandEvent&) {
    frmConfig dialog(this);
    dialog.ShowModal();
}

void frmMain::OnMenuUpdates(wxCommandEvent&) {
    if (!desktop::app().CheckForUpdates()) {
        desktop::prompts().MessageBox("Non sono stati trovati aggiornamenti..", "Aggiornamenti...",
                                      wxOK | wxICON_INFORMATION, this);
        return;
    }
    if (desktop::prompts().MessageBox("Sono stati trovati aggiornamenti\nAggiornare ?", "Aggiornamenti...",
                                      wxYES_NO | wxICON_QUESTION, nullptr) != wxYES)
        return;
    int result = 0;
    {
        frmUpdate dialog(nullptr);
        result = dialog.ShowModal();
    }
    // The updater has started: the program closes as by its exit item.
    if (result == 1) Close(false);
}

bool DnDFile::OnDropFiles(wxCoord, wxCoord, const wxArrayString& names) {
    if (!names.empty()) owner_->OpenPlainDocument(names[0]);
    return true;
}
