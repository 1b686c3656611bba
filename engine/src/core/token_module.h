// One loaded PKCS#11 module of the token list. The library calls a card only
// through these entry points, each looked up by name in the module's shared
// library; an entry point the module does not export stays null, and every
// caller tests it before the call (the operation then fails with its own
// result code).
#pragma once

#include <ltdl.h>
#include <p11-kit/pkcs11.h>

#include <string>

// Longest name and driver path of a token list entry.
constexpr size_t kMaxModuleText = 512;

struct TOLM_MODULE {
    std::string name;        // the entry's "Name%d" value
    std::string driverPath;  // the entry's "Driver%d" value
    lt_dlhandle handle = nullptr;

    CK_C_OpenSession C_OpenSession = nullptr;
    CK_C_CloseSession C_CloseSession = nullptr;
    CK_C_Login C_Login = nullptr;
    CK_C_GetSlotList C_GetSlotList = nullptr;
    CK_C_GetTokenInfo C_GetTokenInfo = nullptr;
    CK_C_FindObjectsInit C_FindObjectsInit = nullptr;
    CK_C_FindObjects C_FindObjects = nullptr;
    CK_C_FindObjectsFinal C_FindObjectsFinal = nullptr;
    CK_C_GetAttributeValue C_GetAttributeValue = nullptr;
    CK_C_DecryptInit C_DecryptInit = nullptr;
    CK_C_Decrypt C_Decrypt = nullptr;
    CK_C_SignInit C_SignInit = nullptr;
    CK_C_Sign C_Sign = nullptr;
    CK_C_SetPIN C_SetPIN = nullptr;
    CK_C_Logout C_Logout = nullptr;
    CK_C_InitPIN C_InitPIN = nullptr;
    CK_C_Finalize C_Finalize = nullptr;
};
