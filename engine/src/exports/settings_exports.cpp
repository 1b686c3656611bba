// The settings family: reading and writing the engine settings record.
#include "core/guarded.h"
#include "halvard.h"
#include "settings/settings_reader.h"
#include "settings/settings_writer.h"

using halvard::guarded;

extern "C" {

// A NULL record is refused with TOLM_SETTINGS_ERROR before any read; root goes to readSettings
// unchecked, NULL included.
HALVARD_API int Tolm_GetRegistry(TOLM_SETTINGS* settings, const char* root) {
    if (settings == nullptr) return TOLM_SETTINGS_ERROR;
    return guarded(TOLM_SETTINGS_ERROR, [&] { return halvard::settings::readSettings(*settings, root); });
}

// The same NULL rule holds before writeSettings receives the record.
HALVARD_API int Tolm_SetRegistry(const TOLM_SETTINGS* settings) {
    if (settings == nullptr) return TOLM_SETTINGS_ERROR;
    return guarded(TOLM_SETTINGS_ERROR, [&] { return halvard::settings::writeSettings(*settings); });
}

}  // extern "C"
