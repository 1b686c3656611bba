// A detached start of xdg-open or of a program. The intermediate child makes
// a session of its own, starts the program and reports the start's result
// through a pipe before it exits: the caller reaps it at once, and the
// orphaned program is reaped by init whenever it ends.
#include "platform/shell_open.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/posix_file.h"

extern char** environ;

namespace platform {

namespace {

// argv[0] started detached; searchPath: looked up on PATH, else argv[0] is
// the program's path.
bool startDetached(char* const argv[], bool searchPath) {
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
        pid_t started = 0;
        const int result = searchPath ? posix_spawnp(&started, argv[0], nullptr, nullptr, argv, environ)
                                      : posix_spawn(&started, argv[0], nullptr, nullptr, argv, environ);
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

}  // namespace

bool openWithDefaultApplication(const std::string& path) {
    char* const argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(path.c_str()), nullptr};
    return startDetached(argv, true);
}

bool startProgram(const std::string& path) {
    if (path.empty() || path[0] != '/') return false;
    char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
    return startDetached(argv, false);
}

}  // namespace platform
