// A detached start of xdg-open. The intermediate child makes a session of its
// own, starts xdg-open and reports the start's result through a pipe before
// it exits: the caller reaps it at once, and the orphaned opener is reaped
// by init whenever it ends.
#include "platform/shell_open.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/posix_file.h"

extern char** environ;

namespace platform {

bool openWithDefaultApplication(const std::string& path) {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return false;
    const pid_t child = fork();
    if (child < 0) {
        close(report[0]);
        close(report[1]);
        return false;
    }
    if (child == 0) {
        close(report[0]);
        setsid();
        char* const argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(path.c_str()), nullptr};
        pid_t opener = 0;
        const int result = posix_spawnp(&opener, "xdg-open", nullptr, nullptr, argv, environ);
        writeAll(report[1], &result, sizeof result);
        _exit(0);
    }
    close(report[1]);
    int result = -1;
    const bool reported = readRetrying(report[0], &result, sizeof result) == static_cast<ssize_t>(sizeof result);
    close(report[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return reported && result == 0;
}

}  // namespace platform
