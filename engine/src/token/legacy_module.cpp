// The older token layer's module: load, C_Initialize, the vendor binding,
// slot addressing, the token serial and the final unload. The layer holds libltdl's
// initialisation only while it holds a module, apart from the engine's.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "log/log.h"
#include "token/legacy_token.h"
#include "token/module_loader.h"
#include "token/vendor_bind.h"

namespace halvard::token::legacy {
namespace {

// More slots than any reader has: a larger count is a broken module.
constexpr CK_ULONG kMaxSlots = 1024;

void releaseLoader(P11State& state) {
    if (!state.loaderHeld) return;
    lt_dlexit();
    state.loaderHeld = false;
}

// Finalises the held module (this layer initialised it: P11_init keeps no
// module whose C_Initialize failed) and closes it; it stays mapped.
void unloadModule(P11State& state) {
    if (auto finalize = moduleCalls().byName<CK_C_Finalize>("C_Finalize")) finalize(nullptr);
    lt_dlclose(state.module);
    state.module = nullptr;
    state.currentKey.reset();
}

}  // namespace

P11State& p11State() {
    static P11State instance;
    return instance;
}

EntryPoints moduleCalls() { return EntryPoints(p11State().module); }

std::optional<SessionRef> heldSession() {
    const P11State& state = p11State();
    if (!state.session || !state.initialised()) return std::nullopt;
    return SessionRef(moduleCalls(), *state.session, true);
}

int initModule(const char* path) {
    P11State& state = p11State();
    log::engineInfo("P11_init():Inizio inizializzazione libreria");
    // Replacing the module under a held session would leave the session
    // (and its login) on a module nobody can reach.
    if (state.session) return kModuleFailed;
    // libltdl opens the program itself for NULL and aborts on "".
    if (path == nullptr || *path == '\0') return kModuleFailed;
    if (state.initialised()) unloadModule(state);
    if (!state.loaderHeld) {
        if (lt_dlinit() != 0) return kLoaderFailed;
        state.loaderHeld = true;
    }
    lt_dlhandle handle = lt_dlopen(path);
    log::engineInfo("P11_init():Caricato handle libreria");
    auto initialize = handle != nullptr ? EntryPoints(handle).byName<CK_C_Initialize>("C_Initialize") : nullptr;
    // CKR_CRYPTOKI_ALREADY_INITIALIZED too: the file is a module the engine
    // holds, the same instance, and not this layer's to finalise.
    if (initialize == nullptr || initialize(nullptr) != CKR_OK) {
        if (handle != nullptr) lt_dlclose(handle);
        releaseLoader(state);
        return kModuleFailed;
    }
    keepMapped(path);
    state.module = handle;
    log::engineInfo("P11_init():libreria Inizializzata");
    return kOk;
}

int32_t bindToken(uint32_t value) {
    if (!p11State().initialised()) return kUnresolved;
    auto bind = moduleCalls().byName<decltype(&C_EXT_Bind)>("C_EXT_Bind");
    if (bind == nullptr) return kUnresolved;
    uint32_t out = 0;
    if (bind(value, &out) != 0) return kUnresolved;
    return static_cast<int32_t>(out);
}

int closeLibrary() {
    P11State& state = p11State();
    if (state.session) return kSessionStillOpen;
    if (!state.initialised()) return kOk;
    unloadModule(state);
    releaseLoader(state);
    return kOk;
}

int slotIdOf(int slotIndex, CK_SLOT_ID* slot) {
    if (!p11State().initialised() || slotIndex < 0) return kSlotListFailed;
    CK_C_GetSlotList list = moduleCalls().getSlotList();
    if (list == nullptr) return kSlotListFailed;
    const auto index = static_cast<CK_ULONG>(slotIndex);
    CK_ULONG count = 0;
    if (list(CK_FALSE, nullptr, &count) != CKR_OK || count > kMaxSlots || index >= count) return kSlotListFailed;
    std::vector<CK_SLOT_ID> slots(count);
    CK_ULONG listed = count;
    const CK_RV rv = list(CK_FALSE, slots.data(), &listed);
    if (rv != CKR_OK) return static_cast<int>(rv);
    // Slots that went away between the two calls.
    if (listed > count || index >= listed) return kSlotListFailed;
    *slot = slots[index];
    return kOk;
}

MallocTextPtr tokenSerialText(int slotIndex) {
    CK_SLOT_ID slot = 0;
    const bool resolved = slotIdOf(slotIndex, &slot) == kOk;
    if (resolved) log::engineDebug("P11_GetSerial();Inizio");
    auto tokenInfo = resolved ? moduleCalls().byName<CK_C_GetTokenInfo>("C_GetTokenInfo") : nullptr;
    CK_TOKEN_INFO info;
    if (tokenInfo == nullptr || tokenInfo(slot, &info) != CKR_OK) {
        log::engineDebug("P11_GetSerial();Richiesta PKCS11 KO");
        MallocTextPtr empty(static_cast<char*>(malloc(1)));
        if (empty == nullptr) return empty;
        log::engineDebug("P11_GetSerial();Allocazione memoria OK");
        empty.get()[0] = '\0';
        log::engineDebug("P11_GetSerial();Terminatore OK");
        return empty;
    }
    log::engineDebug("P11_GetSerial();Richiesta PKCS11 OK");
    constexpr size_t width = sizeof info.serialNumber;
    MallocTextPtr serial(static_cast<char*>(malloc(width + 1)));
    if (serial == nullptr) return serial;
    log::engineDebug("P11_GetSerial();Allocazione memoria OK");
    serial.get()[width] = '\0';
    log::engineDebug("P11_GetSerial();Terminatore OK");
    // A fixed-width field: no terminator of its own.
    memcpy(serial.get(), info.serialNumber, width);
    log::engineDebug("P11_GetSerial();Memcpy OK");
    log::engineDebug("P11_GetSerial();Terminatore OK Seriale trovato %s", serial.get());
    return serial;
}

}  // namespace halvard::token::legacy
