// The version that a downloaded root database carries inside its signature:
// the text of its own `version` row. The update installs a database only when
// this is newer than the installed one, so an older signed database (which
// may still list withdrawn roots) never comes back.
#pragma once

#include <cstdint>
#include <string>

namespace desktop {

// The version row of the SQLite database attached to the envelope in fd
// (size bytes, PKCS#7 signed data: DER, or BER up to kMaxWholeEnvelope).
// Call it only on a file whose signature the library has checked; false when
// there is no such row.
bool SignedRootDbVersion(int fd, uint64_t size, std::string* version);

}  // namespace desktop
