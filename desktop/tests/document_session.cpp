/*
 * These are the shared steps of the document-window tests. startAsFreshProcess and
 * stopAsFreshProcess bracket a test: the first loads the built-in images and the installation's
 * languages and starts the library on freshly read settings; the second stops it.
 * showMainWindowForDocuments and closeMainWindowForDocuments create and dispose of the program's
 * main window, and the close also empties OpenDocuments and clears the document-window hook. The
 * other helpers look windows up by path, find tree nodes, send tool events and list folders.
 */
#include "document_session.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <wx/image.h>

#include "builtin_images.h"
#include "document_frame.h"
#include "document_windows.h"
#include "engine_bridge.h"
#include "halvard.h"
#include "main_frame.h"
#include "ostrova.h"
#include "text_conversion.h"
#include "tree_driving.h"
#include "wait_until.h"

namespace desktoptest {

void startAsFreshProcess(const std::string& installationRoot) {
    // The handler is checked for first, so repeated starts in one process add it only once.
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
    InitBitmaps();
    SET_NetworkState(1);
    Ostrova& app = desktop::app();
    EXPECT_TRUE(app.LoadLanguages(FromUtf8((installationRoot + "lib/languages.xml").c_str())));
    // The settings of this installation, not those an earlier test read.
    delete engineSettingsBlock;
    engineSettingsBlock = nullptr;
    EXPECT_EQ(StartEngine(), 0);
    app.ReadEngineSettings();
    app.ReadInstallDir();
}

void stopAsFreshProcess() {
    StopEngine();
    SET_NetworkState(1);
}

frmMain* showMainWindowForDocuments() {
    desktop::installDocumentFrames();
    frmMain* frame = new frmMain(nullptr);
    theMainFrame = frame;
    frame->Show();
    return frame;
}

void closeMainWindowForDocuments(frmMain* frame) {
    frame->Close(true);
    theMainFrame = nullptr;
    // Close(true) lets the toolkit destroy windows later, so the test waits for every top-level
    // window to go before it clears the registry.
    EXPECT_TRUE(testkit::gui::waitUntil([] { return wxTopLevelWindows.GetCount() == 0; }));
    OpenDocuments.clear();
    desktop::useDocumentWindows(nullptr);
}

frmDocument* registeredDocument(const std::string& path) {
    auto found = OpenDocuments.find(FromUtf8(path.c_str()));
    // A path whose registered window is not a frmDocument also gives nullptr.
    return found == OpenDocuments.end() ? nullptr : dynamic_cast<frmDocument*>(found->second);
}

wxDataViewItem findNode(frmDocument* window, const std::string& text) {
    return findNodeIn(window->GetEnvelopeTree(), text);
}

void runTool(frmDocument* window, int id) {
    wxCommandEvent event(wxEVT_TOOL, id);
    // The event goes through the window's own handler with the toolbar as its source, as a click
    // on the tool would.
    event.SetEventObject(window->GetTools());
    window->GetEventHandler()->ProcessEvent(event);
}

std::vector<std::string> filesIn(const wxString& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(LocalBytes(folder).c_str());
    if (dir == nullptr) return names;
    // The order is whatever readdir yields, so callers compare counts or sets rather than
    // sequences.
    while (dirent* entry = readdir(dir))
        if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") names.push_back(entry->d_name);
    closedir(dir);
    return names;
}

}  // namespace desktoptest
