// The number of threads this process runs now: a call that starts helper
// threads must have ended them all by the time it returns.
#pragma once

#include <cstddef>

namespace testkit {

size_t threadCount();

}  // namespace testkit
