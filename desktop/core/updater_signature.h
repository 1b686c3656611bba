// The downloaded updater is a DER PKCS#7 signed-data envelope with the
// program attached. Only content whose signature chains to the update anchor
// built into the program (OSTROVA_UPDATE_ANCHOR, apart from the root
// database's anchor) is ever written or started.
#pragma once

#include <string>

namespace desktop {

// The attached content of envelope when its signer passes the S/MIME signing
// purpose at the current time and chains to the update anchor; false
// (content empty) otherwise.
bool VerifyUpdater(const std::string& envelope, std::string* content);

}  // namespace desktop
