// Formatting into a fixed buffer that reports a result that does not fit
// instead of handing back a cut one.
#include <cstdarg>
#include <cstdio>

#include "client_helpers.h"

int boundedFormat(char* buffer, int size, const char* format, ...) {
    if (buffer == nullptr || size <= 0) return -1;
    if (format == nullptr) {
        buffer[0] = '\0';
        return -1;
    }
    va_list args;
    va_start(args, format);
    const int written = vsnprintf(buffer, static_cast<size_t>(size), format, args);
    va_end(args);
    if (written < 0 || written >= size) {
        buffer[0] = '\0';
        return -1;
    }
    return written;
}
