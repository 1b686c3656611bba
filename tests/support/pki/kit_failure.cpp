/*
 * Throws std::runtime_error naming the kit and the failure, adding OpenSSL's earliest queued error
 * text when there is one, and empties OpenSSL's error queue.
 */
#include "kit_failure.h"

#include <openssl/err.h>

#include <stdexcept>

namespace testkit {

void throwKitFailure(const char* kit, const std::string& what) {
    const unsigned long e = ERR_get_error();
    char buf[256] = "";
    if (e != 0) ERR_error_string_n(e, buf, sizeof buf);
    ERR_clear_error();
    throw std::runtime_error(std::string(kit) + ": " + what + (e != 0 ? std::string(": ") + buf : std::string()));
}

}  // namespace testkit
