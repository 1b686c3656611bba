// The older token layer (the P11_ exports): one PKCS#11 module named by the
// caller, one session held across calls, slots addressed by their position
// in the module's list of all slots, and results in the family's own small
// codes. It shares the session, search, attribute and signing cores of the
// current family (token_session.h, token_objects.h, card_key_ops.h) and
// takes every Cryptoki function by name from its module at each call.
//
// It never touches the engine's module table: a module file the engine
// holds is the same instance, and the layer refuses it (its C_Initialize
// answers CKR_CRYPTOKI_ALREADY_INITIALIZED) rather than finalise it under the
// engine.
//
// State is process-wide and unguarded: one thread at a time.
#pragma once

#include <ltdl.h>
#include <p11-kit/pkcs11.h>

#include <cstdint>
#include <optional>

#include "common/ossl.h"
#include "common/secret.h"
#include "token/entry_points.h"
#include "token/token_session.h"

namespace halvard::token {
class AttributeTemplate;
}

namespace halvard::token::legacy {

// The family's result codes; one number means different things to
// different functions.
enum Code : int {
    kOk = 0,
    kLoaderFailed = 1,        // P11_init
    kSessionAlreadyOpen = 1,  // P11_login; the PIN functions
    kSlotListFailed = 1,      // P11_getSlotID
    kModuleFailed = 2,        // P11_init
    kNotInitialised = 3,      // P11_login
    kCloseFailed = 3,         // the closes
    kLoginFailed = 4,         // P11_login, PIN functions: slot information, session or login
    kNoSession = 5,           // everything that works on the held session
    kLogoutFailed = 6,        // P11_CloseAll; the PIN functions
    kSessionStillOpen = 6,    // P11_CloseLib
    kSearchNotStarted = 7,    // P11_getPrivateKeyHandleByID
    kKeyNotFound = 8,
    kSearchNotFinished = 9,
    kSignNotStarted = 10,  // P11_SignData, P11_SignData_v2
    kSignFailed = 11,
    kKeyPairFailed = 12,      // key generation or import; no index free
    kKindNotImportable = 13,  // P11_LoadKey of kind 0
    kCertLoadFailed = 14,     // a certificate load refused or failed
    kDataLoadFailed = 15,     // P11_LoadData
    kNewPinRefused = 16,      // P11_ChangePinPuk: C_InitPIN
    kPinChangeRefused = 17,   // the PIN functions: C_SetPIN, C_InitPIN
    kUnresolved = -1,         // slot index not resolved, no key, P11_bind_token
};

struct P11State {
    lt_dlhandle module = nullptr;  // initialised exactly while a module is held
    bool loaderHeld = false;       // this layer's own lt_dlinit
    std::optional<CK_SESSION_HANDLE> session;
    CK_SLOT_ID sessionSlot = 0;  // of the held session
    // The PIN of the held session's login, for keys that want it again at
    // every use; kept only while the session is held, wiped by the closes.
    std::optional<Secret> pin;
    // Kept across sessions: P11_SignData signs with the last key looked up.
    std::optional<CK_OBJECT_HANDLE> currentKey;

    bool initialised() const { return module != nullptr; }
};

P11State& p11State();

// The held module's functions, looked up by name at each call. Only while
// initialised().
EntryPoints moduleCalls();
// The held session, or none.
std::optional<SessionRef> heldSession();

// P11_init: loads the module file and calls its C_Initialize. With a module
// held and no session, that module is finalised and unloaded first; with a
// session held nothing is touched. NULL or "" are refused (2) before the
// loader sees them.
int initModule(const char* path);
// P11_bind_token: the module's C_EXT_Bind, looked up now.
int32_t bindToken(uint32_t value);
// P11_CloseLib: finalises and unloads the held module, unless a session is held.
int closeLibrary();

// P11_getSlotID: the slot id at a position of the module's list of all slots
// (tokenPresent FALSE). 0, 1 (no module, negative index, list unreadable or
// too short), or the module's answer to the second listing call (*slot then
// unchanged).
int slotIdOf(int slotIndex, CK_SLOT_ID* slot);

// P11_GetSerial: the 16 serial bytes of the token in the slot at slotIndex
// and a NUL, as they are (blank padded), or an empty text when the slot is
// not resolved or the token cannot be read; NULL only when memory runs out.
MallocTextPtr tokenSerialText(int slotIndex);

// P11_login, and the four closes.
int login(const char* pin, int slotIndex);
int closeSession();
int closeAll();
int closeAllSessions(int slotIndex);

// C_CreateObject of the template in the session; the new handle is not kept.
CK_RV createObject(const SessionRef& session, AttributeTemplate& pattern);
// The pass-phrase callback of OpenSSL's PEM readers: never asks (an
// encrypted key is unreadable here, and a terminal prompt would block the
// caller).
int refusePassPhrase(char*, int, int, void*);

}  // namespace halvard::token::legacy
