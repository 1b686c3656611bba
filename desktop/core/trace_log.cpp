// Turning the library's trace on for the desktop.
#include "trace_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "engine_bridge.h"
#include "halvard.h"
#include "text_conversion.h"

bool StartTraceLog(const wxString& rootDir, const wxString& homeDir) {
    struct stat info;
    const std::string folder = LocalBytes(rootDir) + "/ssl/trace";
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || homeDir.empty()) return false;
    const std::string settings = LocalBytes(homeDir) + "/.Ostrova";
    if (mkdir(settings.c_str(), 0700) != 0 && errno != EEXIST) return false;
    const std::string path = settings + "/tolm.log";
    // The library opens the file again by name; the check here makes sure
    // that name is a file of this user's and not a link to elsewhere. The
    // library reports no failure of its own (its records would go to
    // standard output).
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    close(fd);
    if (!regular) return false;
    desktop::LibraryCall call;
    TRACE_setAppender(path.c_str());
    TRACE_setDebugMode(3);
    return true;
}
