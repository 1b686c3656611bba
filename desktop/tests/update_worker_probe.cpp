// Runs one update worker for the installation and user folder its
// environment names, as start-up would have set them up, and prints the
// worker's codes on one line: the update test runs it as another user.
#include <wx/init.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "engine_bridge.h"
#include "halvard.h"
#include "ostrova.h"
#include "update_thread.h"

namespace {

int stayOnline() { return 0; }

struct Printer : wxEvtHandler {
    std::mutex mutex;
    std::string codes;
    void QueueEvent(wxEvent* event) override {
        std::lock_guard<std::mutex> lock(mutex);
        codes += std::to_string(static_cast<wxCommandEvent*>(event)->GetInt()) + " ";
        delete event;
    }
};

}  // namespace

int main() {
    wxInitializer toolkit;
    if (!toolkit.IsOk()) return 2;
    Ostrova app;
    app.ReadHomeDir();
    if (app.ReadEngineSettings() != 0) return 3;
    app.ReadInstallDir();
    if (StartEngine() != 0) return 4;
    app.LoadSettings();
    app.LoadUpdateSettings();
    SET_NetworkFunction(stayOnline);
    Printer printer;
    UpdateSource source;
    app.CopyUpdateSource(&source);
    UpdateThread worker(&printer, source);
    if (worker.Run() != wxTHREAD_NO_ERROR) return 5;
    worker.Wait();
    std::printf("codes: %s\n", printer.codes.c_str());
    StopEngine();
    return 0;
}
