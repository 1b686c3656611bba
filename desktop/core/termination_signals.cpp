// The terminating signals, handled from the event loop.
#include "termination_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/toplevel.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>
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

// The event loop has this long to take a signal up; a loop held by a
// transfer or a long check never would, so the program then ends without
// it: the temporary folder removed, as a normal exit.
constexpr std::chrono::milliseconds kLoopGrace{1500};

int signalPipeWrite = -1;
std::atomic<bool> signalTakenUp{false};

extern "C" void noteTerminationSignal(int signal) {
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    if (write(signalPipeWrite, &number, 1) < 0) {
        // Nothing to do in a handler: a full pipe holds a signal already.
    }
    errno = saved;
}

void watchTerminationSignals(int readEnd) {
    for (;;) {
        unsigned char number = 0;
        const ssize_t got = read(readEnd, &number, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got != 1) return;
        const int signal = number;
        signalTakenUp = false;
        if (wxTheApp != nullptr) {
            wxTheApp->CallAfter([signal] {
                signalTakenUp = true;
                terminate(signal);
            });
        }
        const auto deadline = std::chrono::steady_clock::now() + kLoopGrace;
        while (!signalTakenUp && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!signalTakenUp) {
            RemovePrivateTempFolder();
            _exit(0);
        }
    }
}

}  // namespace

void installTerminationCleanup() {
    RemoveStaleTempFolders();
    if (wxTheApp == nullptr || signalPipeWrite >= 0) return;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    fcntl(ends[1], F_SETFL, O_NONBLOCK);
    signalPipeWrite = ends[1];
    // Handled by a thread of its own, not the toolkit's self-pipe: that one
    // is read only by the event loop, which a transfer can hold.
    std::thread(watchTerminationSignals, ends[0]).detach();
    struct sigaction action {};
    action.sa_handler = noteTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}

}  // namespace desktop
