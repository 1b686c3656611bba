// The terminating signals, handled from the event loop.
#include "termination_signals.h"

#include <signal.h>

#include <wx/app.h>
#include <wx/evtloop.h>

#include <cstdlib>

#include "temp_names.h"

namespace desktop {
namespace {

void terminate(int signal) {
    // Gone first, whatever happens next.
    RemovePrivateTempFolder();
    wxEventLoopBase* active = wxEventLoopBase::GetActive();
    if (wxTheApp != nullptr && active != nullptr && active == wxTheApp->GetMainLoop()) {
        // The main loop ends and OnExit runs as after the last window.
        wxTheApp->ExitMainLoop();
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
