// The bytes of the faulty file system's file, shared by the server and the
// tests that compare what they read.
#pragma once

#include <cstdint>

namespace testkit::faultyfs {

inline unsigned char byteAt(uint64_t offset) {
    return static_cast<unsigned char>((offset * 131 + offset / 4093) & 0xff);
}

}  // namespace testkit::faultyfs
