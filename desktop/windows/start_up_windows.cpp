#include "start_up_windows.h"

#include <wx/display.h>
#include <wx/image.h>
#include <wx/splash.h>

#include "command_line.h"
#include "document_frame.h"
#include "main_frame.h"
#include "operation_chooser.h"
#include "operation_hooks.h"
#include "ostrova.h"
#include "start_up.h"
#include "text_conversion.h"
#include "update_dialog.h"
#include "usage_box.h"

namespace desktop {

void ShowMainWindow(frmMain* frame) {
    // Without a window manager nothing maximises the window: it takes the
    // screen's work area itself, and never more.
    frame->SetSize(wxDisplay(frame).GetClientArea());
    frame->Show();
    frame->Maximize(true);
    frame->TileDocuments();
    frame->Refresh();
    frame->Update();
}

void installStartUpWindows() {
    StartUpHooks& hooks = startUpHooks();
    installDocumentFrames();
    hooks.makeMainFrame = [] { return new frmMain(nullptr); };
    hooks.makeSplash = [](const wxString& picture) -> wxWindow* {
        wxImage image;
        if (!image.LoadFile(picture, wxBITMAP_TYPE_PNG)) return nullptr;
        return new wxSplashScreen(wxBitmap(image), wxSPLASH_CENTRE_ON_SCREEN | wxSPLASH_TIMEOUT, 6000, nullptr,
                                  wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSIMPLE_BORDER | wxSTAY_ON_TOP);
    };
    hooks.showMainFrame = ShowMainWindow;
    hooks.showUpdateDialog = [] {
        frmUpdate dialog(nullptr);
        return dialog.ShowModal();
    };
    hooks.commandLine = RunCommandLine;
    hooks.showUsage = ShowUsageBox;
    OperationHooks& operations = operationHooks();
    operations.mainWindow = []() -> wxWindow* { return app().GetMainFrame(); };
    operations.chooseOperation = [](wxWindow* frame, const wxArrayString& files) {
        // The main window as its parent in a first instance, none in a later one.
        frmContext* chooser = new frmContext(dynamic_cast<frmMain*>(frame), files);
        const int result = chooser->ShowModal();
        chooser->Destroy();
        return result;
    };
    hooks.handoverReceiver = [](frmMain* frame) -> HandoverReceiver* { return frame; };
}

}  // namespace desktop
