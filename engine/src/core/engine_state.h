// The engine-wide state of a started library: the settings copy, the table of
// loaded PKCS#11 modules, the started flag and the database paths. One
// process-wide instance, unguarded: the library is entered by one thread at a
// time.
//
// Only the start and stop (token/engine_start.cpp) change it; every other
// area reads it through the accessors below.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "halvard.h"
#include "core/token_module.h"

namespace halvard::engine {

// The settings copy holds the service and proxy passwords in the clear:
// wiped when released.
struct SettingsRelease {
    void operator()(TOLM_SETTINGS* settings) const;
};
using SettingsCopy = std::unique_ptr<TOLM_SETTINGS, SettingsRelease>;

struct EngineState {
    bool started = false;
    SettingsCopy settings;            // none before the first start and after a stop
    std::vector<TOLM_MODULE> modules;  // in token index order
    bool loaderHeld = false;          // lt_dlinit done for this start, undone by the stop
    // Set by the first successful start, replaced by each later one, kept by
    // the stop. Empty per-user paths: no usable user folder.
    bool pathsSet = false;
    std::string signedRootDbPath;
    std::string userRootDbPath;
    std::string crlCachePath;
};

// The one instance; written only by the start and stop.
EngineState& state();

bool isStarted();
// The library's copy of the caller's settings, or NULL when there is none.
const TOLM_SETTINGS* settingsCopy();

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
