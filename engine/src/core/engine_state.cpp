// The engine-wide state and its read side.
#include "core/engine_state.h"

namespace halvard::engine {

// A function-local static, built on the first call and shared by every accessor below.
EngineState& state() {
    static EngineState instance;
    return instance;
}

bool isStarted() { return state().started; }

const InstallationLayout* installationLayout() {
    const auto& layout = state().layout;
    return layout ? &*layout : nullptr;
}

size_t moduleCount() { return state().modules.size(); }

const TOLM_MODULE* moduleAt(long tokenIndex) {
    const auto& modules = state().modules;
    // Negative or past-the-end indexes give NULL: with three modules, both 3 and -1 return
    // nullptr.
    if (tokenIndex < 0 || static_cast<unsigned long>(tokenIndex) >= modules.size()) return nullptr;
    return &modules[static_cast<size_t>(tokenIndex)];
}

namespace {

// Takes a member pointer so one check serves each database path: NULL when databaseLayout is unset
// or the chosen path is empty.
const char* pathOrNull(std::string InstallationLayout::*path) {
    const auto& layout = state().databaseLayout;
    return layout && !((*layout).*path).empty() ? ((*layout).*path).c_str() : nullptr;
}

}  // namespace

const char* signedRootDbPath() { return pathOrNull(&InstallationLayout::signedRootDb); }
const char* userRootDbPath() { return pathOrNull(&InstallationLayout::userRootDb); }
const char* crlCachePath() { return pathOrNull(&InstallationLayout::crlCache); }

}  // namespace halvard::engine
