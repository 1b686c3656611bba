// The engine-wide state and its read side.
#include "core/engine_state.h"

#include <openssl/crypto.h>


namespace halvard::engine {

void SettingsRelease::operator()(TOLM_SETTINGS* settings) const {
    if (settings == nullptr) return;
    OPENSSL_cleanse(settings, sizeof *settings);
    delete settings;
}

EngineState& state() {
    static EngineState instance;
    return instance;
}

bool isStarted() { return state().started; }

const TOLM_SETTINGS* settingsCopy() { return state().settings.get(); }

size_t moduleCount() { return state().modules.size(); }

const TOLM_MODULE* moduleAt(long tokenIndex) {
    const auto& modules = state().modules;
    if (tokenIndex < 0 || static_cast<unsigned long>(tokenIndex) >= modules.size()) return nullptr;
    return &modules[static_cast<size_t>(tokenIndex)];
}

namespace {

const char* pathOrNull(const std::string& path) {
    return state().pathsSet && !path.empty() ? path.c_str() : nullptr;
}

}  // namespace

const char* signedRootDbPath() { return pathOrNull(state().signedRootDbPath); }
const char* userRootDbPath() { return pathOrNull(state().userRootDbPath); }
const char* crlCachePath() { return pathOrNull(state().crlCachePath); }

}  // namespace halvard::engine
