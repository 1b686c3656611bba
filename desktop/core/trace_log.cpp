// Turning the library's trace on for the desktop.
#include "trace_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "engine_bridge.h"
#include "halvard.h"
#include "platform/posix/posix_file.h"
#include "text_conversion.h"

bool StartTraceLog(const wxString& rootDir, const wxString& homeDir) {
    struct stat info;
    const std::string folder = LocalBytes(rootDir) + "/ssl/trace";
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || homeDir.empty()) return false;
    const std::string settings = LocalBytes(homeDir) + "/.Ostrova";
    if (mkdir(settings.c_str(), 0700) != 0 && errno != EEXIST) return false;
    const std::string path = settings + "/tolm.log";
    // The library opens the file again by name, with the same check; it
    // reports no failure of its own (its records would go to standard
    // output), so the check here tells whether the trace is on.
    const int fd = platform::openOwnAppendFile(path.c_str());
    if (fd < 0) return false;
    close(fd);
    desktop::LibraryCall call;
    TRACE_setAppender(path.c_str());
    TRACE_setDebugMode(3);
    return true;
}
