#include "document_session.h"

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
#include "wait_until.h"

namespace desktoptest {

void startAsFreshProcess(const std::string& installationRoot) {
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
    EXPECT_TRUE(testkit::gui::waitUntil([] { return wxTopLevelWindows.GetCount() == 0; }));
    OpenDocuments.clear();
    desktop::useDocumentWindows(nullptr);
}

}  // namespace desktoptest
