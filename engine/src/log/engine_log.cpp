// The older log family: one-line records without time or label.
#include "log/log.h"

namespace halvard::log {

void engineRecord(Kind kind, const char* format, va_list args) {
    // The level check comes first, so a record the engine stream does not allow is dropped before
    // any formatting.
    if (!engineStream().allows(kind)) return;
    // Any kind other than Info or Debug gets the ERROR prefix.
    const char* prefix = kind == Kind::Info    ? "Message type INFO: "
                         : kind == Kind::Debug ? "Message type DEBUG: "
                                               : "Message type ERROR: ";
    engineStream().write(prefix, format, args);
}

// Variadic wrappers for code inside the library; each closes its list after engineRecord returns.
void engineInfo(const char* format, ...) {
    va_list args;
    va_start(args, format);
    engineRecord(Kind::Info, format, args);
    va_end(args);
}

void engineDebug(const char* format, ...) {
    va_list args;
    va_start(args, format);
    engineRecord(Kind::Debug, format, args);
    va_end(args);
}

void engineError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    engineRecord(Kind::Error, format, args);
    va_end(args);
}

}  // namespace halvard::log
