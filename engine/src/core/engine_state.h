// The engine-wide state of a started library: the installation layout, the
// table of loaded PKCS#11 modules and the started flag. One process-wide
// instance, unguarded: the library is entered by one thread at a time.
//
// Nothing of the caller's settings record is kept but the paths derived
// from it: no password of the record stays in the library.
//
// Only the start and stop (token/engine_start.cpp) change it; every other
// area reads it through the accessors below.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/installation_layout.h"
#include "core/token_module.h"

namespace halvard::engine {

struct EngineState {
    bool started = false;
    // Of the settings of the last start that read them (refused or not);
    // none before the first and after a stop.
    std::optional<InstallationLayout> layout;
    std::vector<TOLM_MODULE> modules;  // in token index order
    bool loaderHeld = false;           // lt_dlinit done for this start, undone by the stop
    // The layout of the last successful start, kept by the stop: its
    // database paths stay in use.
    std::optional<InstallationLayout> databaseLayout;
};

// The one instance; written only by the start and stop.
EngineState& state();

bool isStarted();
// The layout of the settings in use, or NULL when there are none.
const InstallationLayout* installationLayout();

size_t moduleCount();
// The module at a token index, or NULL outside the table.
const TOLM_MODULE* moduleAt(long tokenIndex);

// Paths fixed by the last successful start (they survive the stop), or NULL
// before the first one. The per-user paths are also NULL when the start found
// no usable user folder.
const char* signedRootDbPath();
const char* userRootDbPath();
const char* crlCachePath();

}  // namespace halvard::engine
