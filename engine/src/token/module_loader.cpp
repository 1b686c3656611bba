// PKCS#11 modules through libltdl: open, C_Initialize, entry point lookup by
// name, C_Finalize and close (a module that initialised stays mapped).
#include "token/module_loader.h"

#include <dlfcn.h>

#include "core/engine_state.h"
#include "halvard.h"
#include "log/log.h"

namespace halvard::token {
namespace {

constexpr const char* kLoaderLabel = "initModules";

// libltdl counts its initialisations: one per engine start, undone by the stop.
bool holdLoader() {
    auto& engine = engine::state();
    if (!engine.loaderHeld) engine.loaderHeld = lt_dlinit() == 0;
    return engine.loaderHeld;
}

template <class Function>
Function entryPoint(lt_dlhandle handle, const char* name) {
    return reinterpret_cast<Function>(lt_dlsym(handle, name));
}

}  // namespace

void keepMapped(const char* driverPath) {
    // Some modules cannot be unloaded and loaded again in one process (they
    // crash at the second start): one that initialised stays mapped, and a
    // later start opens the same mapping and initialises it again. The mark
    // is the dynamic linker's own (no unload at any close), so the loader's
    // handles are still released as usual.
    void* pinned = dlopen(driverPath, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    if (pinned == nullptr) {
        log::debug(kLoaderLabel, "Modulo %s non reso residente", driverPath);
        return;
    }
    dlclose(pinned);
}

lt_dlhandle initModules(const char* driverPath) {
    if (!holdLoader()) return nullptr;
    if (driverPath == nullptr || *driverPath == '\0') {
        log::debug(kLoaderLabel, "Errore lt_dlopen %s", "");
        return nullptr;
    }
    lt_dlhandle handle = lt_dlopen(driverPath);
    if (handle == nullptr) {
        log::debug(kLoaderLabel, "Errore lt_dlopen %s", driverPath);
        return nullptr;
    }
    auto initialize = entryPoint<CK_C_Initialize>(handle, "C_Initialize");
    if (initialize == nullptr) {
        lt_dlclose(handle);
        return nullptr;
    }
    CK_RV rv = initialize(nullptr);
    if (rv != CKR_OK) {
        log::debug(kLoaderLabel, "Errore c_initialize %d", static_cast<int>(rv));
        lt_dlclose(handle);
        return nullptr;
    }
    keepMapped(driverPath);
    return handle;
}

TOLM_MODULE describeModule(lt_dlhandle handle, const char* name, const char* driverPath) {
    TOLM_MODULE module;
    module.name = name != nullptr ? name : "";
    module.driverPath = driverPath;
    module.handle = handle;
    module.C_OpenSession = entryPoint<CK_C_OpenSession>(handle, "C_OpenSession");
    module.C_CloseSession = entryPoint<CK_C_CloseSession>(handle, "C_CloseSession");
    module.C_Login = entryPoint<CK_C_Login>(handle, "C_Login");
    module.C_GetSlotList = entryPoint<CK_C_GetSlotList>(handle, "C_GetSlotList");
    module.C_GetTokenInfo = entryPoint<CK_C_GetTokenInfo>(handle, "C_GetTokenInfo");
    module.C_FindObjectsInit = entryPoint<CK_C_FindObjectsInit>(handle, "C_FindObjectsInit");
    module.C_FindObjects = entryPoint<CK_C_FindObjects>(handle, "C_FindObjects");
    module.C_FindObjectsFinal = entryPoint<CK_C_FindObjectsFinal>(handle, "C_FindObjectsFinal");
    module.C_GetAttributeValue = entryPoint<CK_C_GetAttributeValue>(handle, "C_GetAttributeValue");
    module.C_DecryptInit = entryPoint<CK_C_DecryptInit>(handle, "C_DecryptInit");
    module.C_Decrypt = entryPoint<CK_C_Decrypt>(handle, "C_Decrypt");
    module.C_SignInit = entryPoint<CK_C_SignInit>(handle, "C_SignInit");
    module.C_Sign = entryPoint<CK_C_Sign>(handle, "C_Sign");
    module.C_SetPIN = entryPoint<CK_C_SetPIN>(handle, "C_SetPIN");
    module.C_Logout = entryPoint<CK_C_Logout>(handle, "C_Logout");
    module.C_InitPIN = entryPoint<CK_C_InitPIN>(handle, "C_InitPIN");
    module.C_Finalize = entryPoint<CK_C_Finalize>(handle, "C_Finalize");
    return module;
}

void closeModule(TOLM_MODULE& module) {
    if (module.handle == nullptr) return;
    if (module.C_Finalize != nullptr) module.C_Finalize(nullptr);
    lt_dlclose(module.handle);
    module.handle = nullptr;
}

void releaseLoader() {
    auto& engine = engine::state();
    if (!engine.loaderHeld) return;
    lt_dlexit();
    engine.loaderHeld = false;
}

}  // namespace halvard::token
