// Owners for C handles: every OpenSSL (and other C library) object is held by
// one of these from the line that creates it, so an early return cannot leak.
#pragma once

#include <memory>

namespace halvard {

template <class T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};

template <class T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, Deleter<T, Free>>;

}  // namespace halvard
