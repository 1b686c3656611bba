// The caller's CA file for https, read the way libcurl cannot: PEM or DER.
#pragma once

#include <cstddef>
#include <string>

namespace halvard::net {

// Every certificate in the file as PEM text; false when the file cannot be
// read or holds no certificate.
bool readCaFileAsPem(const char* path, std::string* pem);
// The same for the bytes of such a file already read.
bool caBytesAsPem(const unsigned char* bytes, size_t size, std::string* pem);

}  // namespace halvard::net
