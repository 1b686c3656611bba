// Core files and process liveness, from prctl and /proc.
#include "platform/posix/process_state.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/posix/posix_file.h"

namespace platform {
namespace {

// /proc/stat and /proc/<pid>/stat are one short line each (btime sits
// near the end of the former, behind one line per CPU).
constexpr size_t kStatCap = 1 << 20;

// The boot time in seconds since the epoch; 0 when unknown.
long long bootTime() {
    std::string text;
    if (!readRegularFile("/proc/stat", kStatCap, &text)) return 0;
    const size_t at = text.find("\nbtime ");
    return at == std::string::npos ? 0 : std::atoll(text.c_str() + at + 7);
}

// The state letter and start time (clock ticks after boot) of pid.
bool processStat(pid_t pid, char* state, unsigned long long* start) {
    std::string text;
    if (!readRegularFile("/proc/" + std::to_string(pid) + "/stat", kStatCap, &text)) return false;
    // The name in brackets may hold blanks and brackets: the fields follow
    // its last ')'. After it: state (3), then fields 4 to 21, starttime (22).
    const size_t close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size()) return false;
    const char* field = text.c_str() + close + 2;
    *state = *field;
    for (int skip = 3; skip < 22; ++skip) {
        field = std::strchr(field, ' ');
        if (field == nullptr) return false;
        ++field;
    }
    *start = std::strtoull(field, nullptr, 10);
    return true;
}

}  // namespace

void keepMemoryPrivate() { prctl(PR_SET_DUMPABLE, 0, 0, 0, 0); }

bool processGone(pid_t pid, time_t lastChange) {
    if (pid <= 0) return false;
    if (kill(pid, 0) != 0 && errno == ESRCH) return true;
    char state = 0;
    unsigned long long start = 0;
    if (!processStat(pid, &state, &start)) return false;
    if (state == 'Z' || state == 'X') return true;
    const long ticks = sysconf(_SC_CLK_TCK);
    const long long boot = bootTime();
    if (ticks <= 0 || boot <= 0) return false;
    // btime is in whole seconds: a margin, so the file's own maker is never
    // taken for a newcomer.
    const long long began = boot + static_cast<long long>(start / static_cast<unsigned long long>(ticks));
    return began > static_cast<long long>(lastChange) + 2;
}

}  // namespace platform
