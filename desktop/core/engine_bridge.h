// Starting and stopping the signing library for the whole desktop process.
//
// The settings record is read from the registry once, on the first start,
// and handed to every start after it: a restart (the certificate chooser's
// refresh, the PIN dialog) uses the settings of the first start even after
// the options dialog saved new ones. Not guarded: everything here runs on
// the GUI thread.
#pragma once

#include "halvard.h"

// Filled on the first StartEngine and never freed; none before it.
extern TOLM_SETTINGS* engineSettingsBlock;
// 1 after a successful StartEngine, 0 after a successful StopEngine.
extern int engineStarted;

// 0 when the library is started (also when it already was), else the
// negative result of Tolm_Initialize. root: the installation root, NULL for
// the registry's.
int StartEngine(const char* root = nullptr);
// 0 when the library is stopped (also when it was not started), else the
// negative result of Tolm_Terminate.
int StopEngine();

namespace desktop {

// Library calls running now. A request that would call the library from a
// nested loop (the hand-over's, during a call's own message box) waits
// while this is not zero. Atomic: the update worker's calls count too.
int activeLibraryCalls();

// Held around every desktop call into the library.
class LibraryCall {
public:
    LibraryCall();
    ~LibraryCall();
    LibraryCall(const LibraryCall&) = delete;
    LibraryCall& operator=(const LibraryCall&) = delete;
};

}  // namespace desktop
