// Start-up and shut-down of the desktop program, in the order the rest of
// the program relies on: the network question is installed before the
// settings are looked at, the library starts before the trace is opened
// (its start is never in the trace), the update check runs before any
// command-line operation.
#include "start_up.h"

#include <unistd.h>

#include <wx/image.h>
#include <wx/utils.h>

#include "builtin_images.h"
#include "engine_bridge.h"
#include "handover_queue.h"
#include "offline_question.h"
#include "ostrova.h"
#include "program_arguments.h"
#include "prompts.h"
#include "termination_signals.h"
#include "text_conversion.h"
#include "trace_log.h"

namespace desktop {

StartUpHooks& startUpHooks() {
    static StartUpHooks hooks{nullptr,
                              [](const wxString&) -> wxWindow* { return nullptr; },
                              [](frmMain*) {},
                              [] { return 0; },
                              [](const wxArrayString&) { return true; },
                              nullptr,
                              [] {}};
    return hooks;
}

}  // namespace desktop

bool Ostrova::OnInit() {
    desktop::StartUpHooks& hooks = desktop::startUpHooks();
    CadesFlag = 1;
    Config.reset();
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
    InitBitmaps();

    desktop::setMainWindowShown(false);
    desktop::installTerminationCleanup();
    // The lock first (it makes the hand-over folder), then the socket: of
    // two starts at once exactly one binds, and the other hands over to it.
    InstanceChecker = std::make_unique<desktop::InstanceLock>(desktop::InstanceName().utf8_string());
    if (InstanceChecker->IsAnotherRunning() || !hooks.makeMainFrame) {
        MainFrame = nullptr;
    } else {
        MainFrame = hooks.makeMainFrame();
        theMainFrame = MainFrame;
        if (hooks.handoverReceiver) {
            desktop::prepareHandoverFolder(desktop::InstanceName().utf8_string());
            Server = std::make_unique<IPCServer>(desktop::InstanceName(), hooks.handoverReceiver(MainFrame));
        }
    }

    ReadHomeDir();
    const int settings = ReadEngineSettings();
    {
        desktop::LibraryCall call;
        SET_NetworkFunction(AskOfflineMode);
    }
    if (settings != 0) {
        desktop::prompts().MessageBox(
            wxString::Format("Software non installato correttamente\nrieseguire l'installazione Errore.%d", settings),
            "Errore", wxOK | wxICON_ERROR, nullptr);
        return false;
    }

    ReadInstallDir();
    const std::string bin = LocalBytes(InstallDir) + "/bin/";
    // A missing "bin" leaves the working folder as it was: the splash
    // picture is then simply not found.
    [[maybe_unused]] const int moved = chdir(bin.c_str());

    const wxArrayString arguments = desktop::programArguments(argc, argv);
    if (arguments.empty() || !arguments[0].StartsWith("-")) {
        if (wxWindow* splash = hooks.makeSplash("logo.png")) desktop::splash().hold(splash);
        wxYield();
    }

    const int started = StartEngine();
    ReadRootDir();
    StartTraceLog(RootDir, HomeDir);
    if (started != 0 || !LoadLanguages(InstallDir + "/lib/languages.xml")) {
        DeleteServer();
        return false;
    }

    LoadSettings();
    LoadUpdateSettings();
    // At every start; only the first instance asks.
    if (CheckForUpdates() && MainFrame != nullptr) {
        desktop::splash().closeIfOpen();
        if (desktop::prompts().MessageBox("Sono stati trovati aggiornamenti\nAggiornare ?", "Aggiornamenti...",
                                          wxYES_NO | wxICON_QUESTION, nullptr) == wxYES &&
            hooks.showUpdateDialog() == 1) {
            // The updater runs once this process is gone: end it at once,
            // without OnExit.
            DeleteServer();
            wxExit();
        }
    }

    if (!hooks.commandLine(arguments)) return false;
    if (MainFrame == nullptr) return false;
    hooks.showMainFrame(MainFrame);
    desktop::setMainWindowShown(true);
    desktop::splash().closeIfOpen();
    return true;
}

int Ostrova::OnExit() {
    Config.reset();
    StopEngine();
    InstanceChecker.reset();
    DeleteServer();
    return 1;
}
