// Children of a window test (Xvfb, the programs under test) that cannot
// outlive it: each is started with the parent-death signal, so a test
// program that crashes, aborts or is killed by ctest's time-out takes them
// along. Stopped by their own pid, never by name.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testkit::gui {

struct TiedChildOptions {
    std::string outputPath;                                   // standard output and error (appended); empty: discarded
    int keepFd = -1;                                          // a descriptor the child keeps open at the same number
    std::vector<std::pair<std::string, std::string>> setEnv;  // added or replaced
    std::vector<std::string> unsetEnv;                        // removed
};

// argv[0] is looked up on PATH; standard input is /dev/null. The signal the
// child gets when the thread that started it ends. Throws
// std::runtime_error when the program cannot be started.
pid_t startTiedChild(const std::vector<std::string>& argv, const TiedChildOptions& options, int deathSignal);

// How a child ended.
struct ChildEnd {
    bool signalled = false;  // ended by a signal, not by exit()
    int exitCode = -1;       // when !signalled
    int signal = 0;          // when signalled
};

// Reaps pid when it has ended within timeout (zero: just look).
std::optional<ChildEnd> waitForChild(pid_t pid, std::chrono::milliseconds timeout);

// SIGTERM, then SIGKILL when it has not ended within timeout; reaped.
ChildEnd stopChild(pid_t pid, std::chrono::milliseconds timeout = std::chrono::seconds(5));

// The first line a child writes into the pipe fd (without its newline);
// none when the pipe closes or the time is up first.
std::optional<std::string> readLineFrom(int fd, std::chrono::milliseconds timeout);

// Whether a process of that pid exists and has not yet ended (zombies
// count as ended), for any process, not only our children.
bool processAlive(pid_t pid);

}  // namespace testkit::gui
