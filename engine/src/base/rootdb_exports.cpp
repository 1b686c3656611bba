// Exported functions of the trusted-root database.
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/engine_state.h"
#include "db/root_envelope.h"
#include "db/root_lookup.h"
#include "halvard.h"

extern "C" {

HALVARD_API char* Tolm_GetRootVersion(void) {
    try {
        std::optional<std::string> version = halvard::ROOTDB_getVersion();
        if (!version) return nullptr;
        // The copy includes the terminating NUL. The result is null when there is no version, when
        // allocation fails or when anything throws.
        char* text = static_cast<char*>(malloc(version->size() + 1));
        if (text == nullptr) return nullptr;
        memcpy(text, version->c_str(), version->size() + 1);
        return text;
    } catch (...) {
        return nullptr;
    }
}

HALVARD_API int Tolm_CheckContexDB(const char* path) {
    try {
        return halvard::ROOTDB_CheckContex(path) == 0 ? TOLM_OK : TOLM_FAIL;
    } catch (...) {
        return TOLM_FAIL;
    }
}

HALVARD_API const char* Tolm_GetROOTDBFile(void) {
    // The engine's pointer is returned as it is, with no copy and no try block.
    return halvard::engine::signedRootDbPath();
}

}  // extern "C"
