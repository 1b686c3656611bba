// The caller's CA file for https, read the way libcurl cannot: PEM or DER.
#pragma once

#include <string>

namespace halvard::net {

// Every certificate in the file as PEM text; false when the file cannot be
// read or holds no certificate.
bool readCaFileAsPem(const char* path, std::string* pem);

}  // namespace halvard::net
