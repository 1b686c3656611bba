// The current log family: three-line records with local time and a label.
#include <cstdio>
#include <ctime>

#include "log/log.h"

namespace halvard::log {
namespace {

// Each head ends with "Message: " so the message follows on that line; snprintf cuts at size, so
// with the 19-character time in a 512-byte head a label past about 460 bytes is truncated.
void formatHead(char* head, size_t size, Kind kind, const char* when, const char* label) {
    switch (kind) {
        case Kind::Info:
            snprintf(head, size, "%s INFO:\n\tFunction:%s\n\tMessage: ", when, label);
            break;
        case Kind::Debug:
            snprintf(head, size, "%s DEBUG:\n\tFunction:%s\n\tMessage: ", when, label);
            break;
        case Kind::Error:
            snprintf(head, size, "%s ERROR:\n\tFunction:%s\n\tMessage: ", when, label);
            break;
    }
}

}  // namespace

void traceRecord(Kind kind, const char* label, const char* format, va_list args) {
    // If localtime_r fails the time stays empty and the head starts with a space.
    char when[80] = "";
    time_t now = time(nullptr);
    struct tm local {};
    if (localtime_r(&now, &local) != nullptr) strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    if (!traceStream().allows(kind)) return;
    char head[512];
    // A null label prints as an empty Function: field.
    formatHead(head, sizeof head, kind, when, label != nullptr ? label : "");
    // The message is formatted straight into the stream by vfprintf, so the size of head puts no
    // bound on it.
    traceStream().write(head, format, args);
}

void info(const char* label, const char* format, ...) {
    va_list args;
    va_start(args, format);
    traceRecord(Kind::Info, label, format, args);
    va_end(args);
}

void debug(const char* label, const char* format, ...) {
    va_list args;
    va_start(args, format);
    traceRecord(Kind::Debug, label, format, args);
    va_end(args);
}

void error(const char* label, const char* format, ...) {
    va_list args;
    va_start(args, format);
    traceRecord(Kind::Error, label, format, args);
    va_end(args);
}

}  // namespace halvard::log
