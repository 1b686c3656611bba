// How the engine writes its two log families. The exported TRACE_ and
// ENGINE_ functions (base/log_exports.cpp) forward here, and every layer
// below the exports writes its records through these, never through the
// exported names.
#pragma once

#include <cstdarg>

#include "halvard.h"
#include "log/log_stream.h"

namespace halvard::log {

// The current family: three-line records with local time and a label.
void traceRecord(Kind kind, const char* label, const char* format, va_list args);
void info(const char* label, const char* format, ...) HALVARD_PRINTF(2, 3);
void debug(const char* label, const char* format, ...) HALVARD_PRINTF(2, 3);
void error(const char* label, const char* format, ...) HALVARD_PRINTF(2, 3);

// The older family: one-line records without time or label.
void engineRecord(Kind kind, const char* format, va_list args);
void engineInfo(const char* format, ...) HALVARD_PRINTF(1, 2);
void engineDebug(const char* format, ...) HALVARD_PRINTF(1, 2);
void engineError(const char* format, ...) HALVARD_PRINTF(1, 2);

// Steps both generations share take the family to write to: the current one
// with the step's label, the older one without (the label is then unused).
enum class Family { trace, engine };
void record(Family family, Kind kind, const char* label, const char* format, va_list args);
void info(Family family, const char* label, const char* format, ...) HALVARD_PRINTF(3, 4);
void debug(Family family, const char* label, const char* format, ...) HALVARD_PRINTF(3, 4);
void error(Family family, const char* label, const char* format, ...) HALVARD_PRINTF(3, 4);

}  // namespace halvard::log
