// The downloaded updater is a DER PKCS#7 signed-data envelope whose attached
// content is a one-line manifest followed by the program:
//   "Ostrova-Update-Version: <version>" LF, then the program's bytes.
// The version is signed with the program, so the description (unsigned, may
// be over plain http) cannot pass an older signed updater off as newer. Only
// content whose signature chains to the update anchor built into the program
// (OSTROVA_UPDATE_ANCHOR, apart from the root database's anchor) is ever
// written or started.
#pragma once

#include <string>

namespace desktop {

struct SignedUpdater {
    std::string version;  // from the manifest line, as signed
    std::string program;  // the bytes after it
};

// The manifest and program of envelope when its signer passes the S/MIME
// signing purpose at the current time and chains to the update anchor, and
// the content opens with a manifest line naming a version; false (updater
// empty) otherwise.
bool VerifyUpdater(const std::string& envelope, SignedUpdater* updater);

}  // namespace desktop
