// What start-up makes and asks through that lies above this library: the
// windows, and the steps later parts of the program fill in. The program's
// entry installs them before the toolkit runs start-up; tests install their
// own, so that every way start-up ends runs in-process.
#pragma once

#include <wx/string.h>
#include <wx/window.h>

#include <functional>

#include "handover_channel.h"

class frmMain;

namespace desktop {

struct StartUpHooks {
    // The hidden main window of a first instance.
    std::function<frmMain*()> makeMainFrame;
    // The splash showing the picture of the file (in the working folder) for
    // six seconds; nullptr when the picture does not load.
    std::function<wxWindow*(const wxString& picture)> makeSplash;
    // Shows the main window maximised, its documents arranged, repainted.
    std::function<void(frmMain*)> showMainFrame;
    // Shows the self-update dialog modally (no parent); its result, 1 when
    // it started the downloaded updater.
    std::function<int()> showUpdateDialog;
    // The command line's part of start-up: true to go on to the main window.
    std::function<bool(const wxArrayString& arguments)> commandLine;
    // The main window as the receiver of handed-over documents.
    std::function<HandoverReceiver*(frmMain*)> handoverReceiver;
    // The command line's usage box, modal with no parent.
    std::function<void()> showUsage;
};

StartUpHooks& startUpHooks();

}  // namespace desktop
