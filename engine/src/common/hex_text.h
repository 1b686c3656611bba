// Bytes as upper-case hexadecimal pairs joined by ':' (0A:1B:FF): the form of
// the issuer key that keys the databases, and of the digests in the log.
#pragma once

#include <cstddef>
#include <string>

namespace halvard {

std::string hexColonText(const unsigned char* bytes, size_t size);

}  // namespace halvard
