// The digest of a whole file, for the time-stamp request, the imprint check
// and the ".m7m" envelope digest.
#pragma once

#include <openssl/evp.h>

#include <cstdint>

namespace halvard::timemark {

// Digest of the file's bytes into out (EVP_MAX_MD_SIZE bytes), its length in
// *outLength. 0, or -1 when the file cannot be opened or read.
int tsDigestFile(const char* path, const EVP_MD* digest, unsigned char* out, unsigned int* outLength);

// The same over the bytes [start, end) of an open descriptor.
int tsDigestRange(int fd, int64_t start, int64_t end, const EVP_MD* digest, unsigned char* out,
                  unsigned int* outLength);

}  // namespace halvard::timemark
