// Inside the test module: the forwarding target and the fault check that
// every Cryptoki function of the module makes first.
#pragma once

#include <p11-kit/pkcs11.h>

namespace faultmod {

// Counts the call; true (with *rv set) when a configured fault answers it.
bool intercept(const char* function, CK_RV* rv);

// The SoftHSM2 copy's function list; null outside C_Initialize..C_Finalize.
CK_FUNCTION_LIST* target();

}  // namespace faultmod
