// Core files and process liveness, from prctl and /proc.
#include "platform/posix/process_state.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/posix/posix_file.h"

namespace platform {
namespace {

// /proc/<pid>/status is a few dozen short lines.
constexpr size_t kStatusCap = 1 << 16;

// The state letter and the real user id of pid, from /proc/<pid>/status.
bool processStatus(pid_t pid, char* state, long long* user) {
    std::string text;
    if (!readRegularFile("/proc/" + std::to_string(pid) + "/status", kStatusCap, &text)) return false;
    const size_t stateAt = text.find("\nState:\t");
    const size_t userAt = text.find("\nUid:\t");
    if (stateAt == std::string::npos || userAt == std::string::npos || stateAt + 8 >= text.size()) return false;
    *state = text[stateAt + 8];
    *user = std::atoll(text.c_str() + userAt + 6);
    return true;
}

}  // namespace

void keepMemoryPrivate() { prctl(PR_SET_DUMPABLE, 0, 0, 0, 0); }

bool processGone(pid_t pid) {
    if (pid <= 0) return false;
    if (kill(pid, 0) != 0 && errno == ESRCH) return true;
    char state = 0;
    long long user = -1;
    if (!processStatus(pid, &state, &user)) return false;
    return state == 'Z' || state == 'X' || user != static_cast<long long>(getuid());
}

}  // namespace platform
