// One log family's state: its level and its output stream. The two families
// (TRACE_ and ENGINE_) each own one and never look at the other's.
#pragma once

#include <cstdarg>
#include <cstdio>

namespace halvard::log {

enum class Kind { Error, Debug, Info };

class LogStream {
public:
    void setLevel(int level) { level_ = level; }
    // Opens path for appending (platform::openOwnAppendFile: 0600 when
    // created, no link, the user's own and private); NULL, an unopenable path
    // or a file that fails those checks leaves no file, so records go to
    // standard output.
    void setAppender(const char* path);
    bool allows(Kind kind) const;
    // Writes head (already formatted), the message and "\n".
    void write(const char* head, const char* format, va_list args);

private:
    int level_ = 0;
    FILE* file_ = nullptr;
};

LogStream& traceStream();
LogStream& engineStream();

}  // namespace halvard::log
