// The terminating signals, handled from the event loop.
#include "termination_signals.h"

#include <signal.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/toplevel.h>

#include <cstdlib>
#include <vector>

#include "temp_names.h"

namespace desktop {
namespace {

// Every top-level window closed as the exit tool closes the main window:
// the document windows go with their close handling while the library still
// runs, and the loop ends once the last window is gone. Ending the loop
// first would leave the windows to the toolkit's clean-up after OnExit.
void closeEveryWindow() {
    std::vector<wxWindow*> windows;
    for (wxWindow* window : wxTopLevelWindows)
        if (!window->IsBeingDeleted()) windows.push_back(window);
    if (windows.empty()) {
        wxTheApp->ExitMainLoop();
        return;
    }
    for (wxWindow* window : windows) {
        if (wxTopLevelWindows.IndexOf(window) == wxNOT_FOUND || window->IsBeingDeleted()) continue;
        // Forced: nothing may keep a signalled program open.
        if (!window->Close(true) && !window->IsBeingDeleted()) window->Destroy();
    }
    // The windows go at the next idle time; with nothing else on screen
    // changing, nothing else would bring one.
    wxTheApp->WakeUpIdle();
}

void terminate(int signal) {
    // Gone first, whatever happens next.
    RemovePrivateTempFolder();
    wxEventLoopBase* active = wxEventLoopBase::GetActive();
    if (wxTheApp != nullptr && active != nullptr && active == wxTheApp->GetMainLoop()) {
        // OnExit runs as after the exit tool.
        closeEveryWindow();
        return;
    }
    // Inside a modal dialog or still starting: leave now, through exit.
    std::exit(128 + signal);
}

}  // namespace

void installTerminationCleanup() {
    RemoveStaleTempFolders();
    if (wxTheApp == nullptr) return;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) wxTheApp->SetSignalHandler(signal, terminate);
}

}  // namespace desktop
