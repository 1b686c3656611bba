// Level rule and output of both log families.
#include "log/log_stream.h"

#include <unistd.h>

#include "platform/posix/posix_file.h"

namespace halvard::log {

bool LogStream::allows(Kind kind) const {
    switch (kind) {
        case Kind::Error:
            return level_ > 0;
        case Kind::Debug:
            return level_ > 1;
        case Kind::Info:
            return level_ > 2;
    }
    return false;
}

void LogStream::setAppender(const char* path) {
    if (file_ != nullptr) {
        fclose(file_);
        file_ = nullptr;
    }
    if (path == nullptr) return;
    // The log may name files and hosts: only a private file of the user's
    // own, never one another user planted or links to.
    const int fd = platform::openOwnAppendFile(path);
    if (fd < 0) return;
    file_ = fdopen(fd, "a");
    if (file_ == nullptr) close(fd);
}

void LogStream::write(const char* head, const char* format, va_list args) {
    FILE* out = file_ != nullptr ? file_ : stdout;
    fputs(head, out);
    vfprintf(out, format, args);
    fputc('\n', out);
    if (file_ != nullptr) fflush(file_);
}

LogStream& traceStream() {
    static LogStream stream;
    return stream;
}

LogStream& engineStream() {
    static LogStream stream;
    return stream;
}

}  // namespace halvard::log
