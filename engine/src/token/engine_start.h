// Engine start and stop: the installation layout, the token list, the
// module table and the database paths.
#pragma once

#include "halvard.h"

namespace halvard::token {

// Tolm_Initialize with a settings record: TOLM_OK, TOLM_ALREADY_STARTED when
// a module table exists or the token list cannot be loaded (the layout of
// these settings is kept all the same), TOLM_FAIL without memory for the
// token list reader.
int startEngine(const TOLM_SETTINGS& settings);

// Tolm_Terminate: finalizes and closes every module, drops the table and the
// layout, clears the started flag. The database paths stay.
void stopEngine();

}  // namespace halvard::token
