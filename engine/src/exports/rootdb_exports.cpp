// Exported functions of the trusted-root database.
#include <cstdlib>
#include <cstring>

#include "core/engine_state.h"
#include "core/guarded.h"
#include "db/root_envelope.h"
#include "db/root_lookup.h"
#include "halvard.h"

extern "C" {

HALVARD_API char* Tolm_GetRootVersion(void) {
    return halvard::guarded(static_cast<char*>(nullptr), []() -> char* {
        std::optional<std::string> version = halvard::rootDatabaseVersion();
        if (!version) return nullptr;
        // The copy takes size()+1 bytes so the terminator comes along: version "2.1" needs 4; a
        // failed malloc answers NULL, as does a missing version.
        char* text = static_cast<char*>(malloc(version->size() + 1));
        if (text != nullptr) memcpy(text, version->c_str(), version->size() + 1);
        return text;
    });
}

HALVARD_API int Tolm_CheckContexDB(const char* path) {
    return halvard::guarded(TOLM_FAIL, [&] { return halvard::checkRootDatabase(path) == 0 ? TOLM_OK : TOLM_FAIL; });
}

// Returns engine state directly, with no copy and no guarded call; nothing here allocates it.
HALVARD_API const char* Tolm_GetROOTDBFile(void) { return halvard::engine::signedRootDbPath(); }

}  // extern "C"
