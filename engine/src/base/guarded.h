// Every export runs its C++ core through guarded(): no exception ever crosses
// the C boundary; an unexpected one becomes the export's failure code.
#pragma once

#include <utility>

namespace halvard {

template <class F>
auto guarded(decltype(std::declval<F>()()) onFailure, F&& body) noexcept -> decltype(body()) {
    try {
        return body();
    } catch (...) {
        return onFailure;
    }
}

}  // namespace halvard
