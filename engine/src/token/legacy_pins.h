// The older token layer's PIN changes (P11_ChangePinPuk, P11_ChangePin,
// P11_InitPin): each on a session of its own on a slot index, refused while
// the layer holds its session. Whatever step fails, the call ends the login
// it made and closes its session before it answers, since a security officer
// left logged in would refuse every later user login of the process.
#pragma once

namespace halvard::token::legacy {

// 0 or the first failing step's code: 1 the layer's session is held; 4 a
// NULL code, a user type other than CKU_SO (0) or CKU_USER (1), the session
// not opened or the login refused (any answer but CKR_OK); -1 slot index not
// resolved; 16, 17 the change refused; 6 the logout failed; 3 the close.
//
// P11_ChangePinPuk: as the security officer with the PUK, C_InitPIN of the
// new PIN (16), then C_SetPIN from the PUK to the new PUK (17).
int changePinAndPuk(int slotIndex, const char* puk, const char* newPin, const char* newPuk);
// P11_ChangePin: as userType with the current code, C_SetPIN to the new one.
int changePin(int slotIndex, const char* currentCode, const char* newCode, unsigned long userType);
// P11_InitPin: as the security officer with the PUK, C_InitPIN of the new PIN.
int initPin(int slotIndex, const char* puk, const char* newPin);

}  // namespace halvard::token::legacy
