// Every export runs its C++ core through guarded(): no exception ever crosses
// the C boundary; an unexpected one becomes the export's failure code.
// Every export starts with the crypto library's error queue empty, so that
// an error an earlier call left behind never shows in this call's texts.
#pragma once

#include <openssl/err.h>

#include <utility>

namespace halvard {

template <class F>
auto guarded(decltype(std::declval<F>()()) onFailure, F&& body) noexcept -> decltype(body()) {
    ERR_clear_error();
    try {
        return body();
    } catch (...) {
        return onFailure;
    }
}

}  // namespace halvard
