/*
 * Wraps getenv so that an unset variable reads as "".
 */
#include "platform/environment.h"

#include <cstdlib>

namespace platform {

std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace platform
