// The older log family: one-line records without time or label.
#include <cstdarg>

#include "halvard.h"
#include "log/log_stream.h"

using halvard::log::engineStream;
using halvard::log::Kind;

namespace {

// Checks the level before writing, so a barred record formats nothing; the level must be at least
// 1 for ERROR, 2 for DEBUG and 3 for INFO.
void engineRecord(Kind kind, const char* prefix, const char* format, va_list args) {
    if (!engineStream().allows(kind)) return;
    engineStream().write(prefix, format, args);
}

}  // namespace

extern "C" {

// The default level 0 writes nothing; level 2, for instance, writes ERROR and DEBUG records but no
// INFO.
HALVARD_API void ENGINE_setDebugMode(int level) { engineStream().setLevel(level); }

// A null path, or a file that cannot be opened or fails the ownership checks, sends later records
// to standard output; any earlier file is closed first.
HALVARD_API void ENGINE_setAppender(const char* path) { engineStream().setAppender(path); }

HALVARD_API void ENGINE_info(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The record is one line: this prefix, the formatted message and a newline.
    engineRecord(Kind::Info, "Message type INFO: ", format, args);
    va_end(args);
}

HALVARD_API void ENGINE_debug(const char* format, ...) {
    va_list args;
    va_start(args, format);
    engineRecord(Kind::Debug, "Message type DEBUG: ", format, args);
    va_end(args);
}

HALVARD_API void ENGINE_error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    engineRecord(Kind::Error, "Message type ERROR: ", format, args);
    va_end(args);
}

}  // extern "C"
