// The log family: both record families' levels, appenders and records.
#include <cstdarg>

#include "halvard.h"
#include "log/log.h"

using halvard::log::Kind;

extern "C" {

// Level and appender go to the trace stream only; the ENGINE_ setters below change only the engine
// stream, so each family is set on its own.
HALVARD_API void TRACE_setDebugMode(int level) { halvard::log::traceStream().setLevel(level); }

HALVARD_API void TRACE_setAppender(const char* path) { halvard::log::traceStream().setAppender(path); }

// Each TRACE_ record carries a label the ENGINE_ records lack; the variable arguments are gathered
// into one va_list, handed to traceRecord, and closed with va_end once it returns, so traceRecord
// may use that list only during the call.
HALVARD_API void TRACE_info(const char* label, const char* format, ...) {
    va_list args;
    va_start(args, format);
    halvard::log::traceRecord(Kind::Info, label, format, args);
    va_end(args);
}

HALVARD_API void TRACE_debug(const char* label, const char* format, ...) {
    va_list args;
    va_start(args, format);
    halvard::log::traceRecord(Kind::Debug, label, format, args);
    va_end(args);
}

HALVARD_API void TRACE_error(const char* label, const char* format, ...) {
    va_list args;
    va_start(args, format);
    halvard::log::traceRecord(Kind::Error, label, format, args);
    va_end(args);
}

HALVARD_API void ENGINE_setDebugMode(int level) { halvard::log::engineStream().setLevel(level); }

HALVARD_API void ENGINE_setAppender(const char* path) { halvard::log::engineStream().setAppender(path); }

// Formats go to engineRecord, which drops the record before any formatting when the engine
// stream's level does not allow its kind.
HALVARD_API void ENGINE_info(const char* format, ...) {
    va_list args;
    va_start(args, format);
    halvard::log::engineRecord(Kind::Info, format, args);
    va_end(args);
}

HALVARD_API void ENGINE_debug(const char* format, ...) {
    va_list args;
    va_start(args, format);
    halvard::log::engineRecord(Kind::Debug, format, args);
    va_end(args);
}

HALVARD_API void ENGINE_error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    halvard::log::engineRecord(Kind::Error, format, args);
    va_end(args);
}

}  // extern "C"
