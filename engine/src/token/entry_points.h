// Where a card operation finds the module's Cryptoki functions: in a record
// of the engine's module table (bound once, at load), or by name in a loaded
// library at the moment of each call (the older token layer holds a library
// handle of its own and binds nothing). The session scope, the object search,
// the attribute read and the signing step take their functions from here, so
// both families share one copy of each.
//
// A function the module lacks comes back null; every caller tests it and
// fails that step as a failing call would.
#pragma once

#include <ltdl.h>
#include <p11-kit/pkcs11.h>

#include "core/token_module.h"

namespace halvard::token {

class EntryPoints {
public:
    explicit EntryPoints(const TOLM_MODULE& module) : table_(&module) {}
    explicit EntryPoints(lt_dlhandle library) : library_(library) {}

    CK_C_OpenSession openSession() const { return pick(&TOLM_MODULE::C_OpenSession, "C_OpenSession"); }
    CK_C_CloseSession closeSession() const { return pick(&TOLM_MODULE::C_CloseSession, "C_CloseSession"); }
    CK_C_Login login() const { return pick(&TOLM_MODULE::C_Login, "C_Login"); }
    CK_C_Logout logout() const { return pick(&TOLM_MODULE::C_Logout, "C_Logout"); }
    CK_C_GetSlotList getSlotList() const { return pick(&TOLM_MODULE::C_GetSlotList, "C_GetSlotList"); }
    CK_C_FindObjectsInit findObjectsInit() const { return pick(&TOLM_MODULE::C_FindObjectsInit, "C_FindObjectsInit"); }
    CK_C_FindObjects findObjects() const { return pick(&TOLM_MODULE::C_FindObjects, "C_FindObjects"); }
    CK_C_FindObjectsFinal findObjectsFinal() const {
        return pick(&TOLM_MODULE::C_FindObjectsFinal, "C_FindObjectsFinal");
    }
    CK_C_GetAttributeValue getAttributeValue() const {
        return pick(&TOLM_MODULE::C_GetAttributeValue, "C_GetAttributeValue");
    }
    CK_C_SignInit signInit() const { return pick(&TOLM_MODULE::C_SignInit, "C_SignInit"); }
    CK_C_Sign sign() const { return pick(&TOLM_MODULE::C_Sign, "C_Sign"); }
    CK_C_DecryptInit decryptInit() const { return pick(&TOLM_MODULE::C_DecryptInit, "C_DecryptInit"); }
    CK_C_Decrypt decrypt() const { return pick(&TOLM_MODULE::C_Decrypt, "C_Decrypt"); }
    CK_C_SetPIN setPin() const { return pick(&TOLM_MODULE::C_SetPIN, "C_SetPIN"); }
    CK_C_InitPIN initPin() const { return pick(&TOLM_MODULE::C_InitPIN, "C_InitPIN"); }

    // Any function by name; null for a table record, which binds only its own.
    template <class Function>
    Function byName(const char* name) const {
        return library_ != nullptr ? reinterpret_cast<Function>(lt_dlsym(library_, name)) : nullptr;
    }

private:
    template <class Function>
    Function pick(Function TOLM_MODULE::*member, const char* name) const {
        return table_ != nullptr ? table_->*member : byName<Function>(name);
    }

    const TOLM_MODULE* table_ = nullptr;
    lt_dlhandle library_ = nullptr;
};

}  // namespace halvard::token
