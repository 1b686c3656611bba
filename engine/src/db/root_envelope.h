// The signed root database envelope ("root.db.p7m"): DER PKCS#7 signed data
// whose attached content is an SQLite database, trusted only when it chains
// to the built-in certificate.
#pragma once

#include <string>

#include "log/log.h"

namespace halvard {

// 0 when the envelope at path verifies against the built-in certificate, else
// -1. The older family's records (ENGINE_CheckContex) have the same texts,
// but for "P7M Non Valido", which carries no code there.
int checkRootDatabase(const char* path, log::Family family = log::Family::trace);

namespace rootdb {

// The same check; on success content gets the verified bytes. The file is
// read once and the content taken from those same bytes, so nobody can swap
// the file between the check and its use.
bool verifiedRootContent(const char* path, std::string* content, log::Family family = log::Family::trace);

}  // namespace rootdb
}  // namespace halvard
