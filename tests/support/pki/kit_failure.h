// How the test kits fail: an exception naming the kit and the step, with
// OpenSSL's last error when there is one (the error queue is cleared).
#pragma once

#include <string>

namespace testkit {

[[noreturn]] void throwKitFailure(const char* kit, const std::string& what);
// The PKI kit's own failure.
[[noreturn]] inline void failPkiKit(const std::string& what) { throwKitFailure("pki kit", what); }

}  // namespace testkit
