// Records of the steps both generations share, sent to the caller's family.
#include "log/log.h"

namespace halvard::log {

// Only the family is chosen here; the level check happens in that family's own stream, so each
// family's level decides alone, and the engine family never sees the label.
void record(Family family, Kind kind, const char* label, const char* format, va_list args) {
    if (family == Family::trace)
        traceRecord(kind, label, format, args);
    else
        engineRecord(kind, format, args);
}

void info(Family family, const char* label, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // args is consumed once further down, so va_end must wait until record returns.
    record(family, Kind::Info, label, format, args);
    va_end(args);
}

void debug(Family family, const char* label, const char* format, ...) {
    va_list args;
    va_start(args, format);
    record(family, Kind::Debug, label, format, args);
    va_end(args);
}

void error(Family family, const char* label, const char* format, ...) {
    va_list args;
    va_start(args, format);
    record(family, Kind::Error, label, format, args);
    va_end(args);
}

}  // namespace halvard::log
