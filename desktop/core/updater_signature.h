// The downloaded updater is a DER PKCS#7 signed-data envelope whose attached
// content is a one-line manifest followed by the program:
//   "Ostrova-Update-Version: <version>" LF, then the program's bytes.
// The version is signed with the program, so the description (unsigned, may
// be over plain http) cannot pass an older signed updater off as newer. Only
// content whose signature chains to the update anchor built into the program
// (OSTROVA_UPDATE_ANCHOR, apart from the root database's anchor) is ever
// written or started.
//
// A DER envelope is checked in the file it was downloaded into (see
// envelope_file.h), never read whole into memory; a small one of another form
// (BER) is read whole and checked in memory.
#pragma once

#include <cstdint>
#include <string>

namespace desktop {

struct SignedUpdater {
    std::string version;  // from the manifest line, as signed
    // The bytes after it: in the envelope's file (DER), or else in program.
    bool inFile = false;
    uint64_t programOffset = 0;
    uint64_t programLength = 0;
    std::string program;
};

// The manifest and program of the envelope in fd (size bytes) when its
// signer passes the S/MIME signing purpose at the current time and chains to
// the update anchor, and the content opens with a manifest line naming a
// version; false (updater empty) otherwise.
bool VerifyUpdater(int fd, uint64_t size, SignedUpdater* updater);

}  // namespace desktop
