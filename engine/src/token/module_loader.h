// Loading one PKCS#11 module of the token list and closing it again.
#pragma once

#include <ltdl.h>

#include "core/token_module.h"

namespace halvard::token {

// Loads the module at driverPath and calls its C_Initialize with NULL.
// Returns its handle, or NULL when it could not be opened (DEBUG record
// "Errore lt_dlopen %s"), has no C_Initialize, or C_Initialize did not answer
// CKR_OK (DEBUG record "Errore c_initialize %d"); a module that was opened
// and then failed is closed again. A missing or empty path is never handed
// to the loader, which would open the program itself for NULL and abort on "".
lt_dlhandle initModules(const char* driverPath);

// The table record of a module that initialised: name, path and the 17 entry
// points looked up by name (null when the module lacks one).
TOLM_MODULE describeModule(lt_dlhandle handle, const char* name, const char* driverPath);

// C_Finalize with NULL (when the module has it, result ignored), then close;
// the module itself stays mapped (keepMapped).
void closeModule(TOLM_MODULE& module);

// Marks the initialised module at driverPath resident: no close unmaps it,
// so loading it again in this process finds the same mapping. Also for the
// older token layer's module.
void keepMapped(const char* driverPath);

// Undoes the loader initialisation that initModules made for this start.
void releaseLoader();

}  // namespace halvard::token
