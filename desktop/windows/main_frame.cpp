// The main window's handlers and the registry of open documents.
#include "main_frame.h"

#include <sys/stat.h>
#include <wx/aui/auibook.h>

#include <set>

#include "about_box.h"
#include "builtin_images.h"
#include "cert_chooser.h"
#include "document_windows.h"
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

}  // namespace

frmMain::frmMain(wxWindow* parent) : frmMainI(parent) {
    wxIcon icon;
    icon.CopyFromBitmap(GetBitmapResource("vellumark"));
    SetIcon(icon);
    SetDropTarget(new DnDFile(this));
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
    wxAuiNotebook* notebook = GetNotebook();
    if (notebook == nullptr) return;
    // A page that shares its tab row is split off to the right edge, so the
    // rows stand left to right in page order.
    std::set<wxAuiTabCtrl*> taken;
    for (size_t i = 0; i < notebook->GetPageCount(); ++i) {
        wxAuiTabCtrl* row = nullptr;
        int at = 0;
        if (!notebook->FindTab(notebook->GetPage(i), &row, &at)) continue;
        if (taken.insert(row).second) continue;
        notebook->Split(i, wxRIGHT);
        if (notebook->FindTab(notebook->GetPage(i), &row, &at)) taken.insert(row);
    }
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
