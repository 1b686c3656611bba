// Filling the settings record: the installation root from the registry (or
// the caller), every other field from the per-user settings file when it
// loads, else from the installation's file; never a mix of the two.
#pragma once

#include "halvard.h"

namespace halvard::settings {

// TOLM_OK, or TOLM_SETTINGS_ERROR when root is NULL and the registry key is
// missing, or when neither settings file loads.
int readSettings(TOLM_SETTINGS& settings, const char* root);

}  // namespace halvard::settings
