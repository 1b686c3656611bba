// The settings family: reading and writing the engine settings record.
#include "halvard.h"
#include "settings/settings_reader.h"
#include "settings/settings_writer.h"

extern "C" {

HALVARD_API int Tolm_GetRegistry(TOLM_SETTINGS* settings, const char* root) {
    // A null record is refused before the reader runs; root is forwarded as given, null included.
    if (settings == nullptr) return TOLM_SETTINGS_ERROR;
    try {
        // Any exception becomes TOLM_SETTINGS_ERROR; otherwise the reader's or writer's own code
        // is returned.
        return halvard::settings::readSettings(*settings, root);
    } catch (...) {
        return TOLM_SETTINGS_ERROR;
    }
}

HALVARD_API int Tolm_SetRegistry(const TOLM_SETTINGS* settings) {
    if (settings == nullptr) return TOLM_SETTINGS_ERROR;
    try {
        return halvard::settings::writeSettings(*settings);
    } catch (...) {
        return TOLM_SETTINGS_ERROR;
    }
}

}  // extern "C"
