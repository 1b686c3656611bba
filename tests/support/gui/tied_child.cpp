/*
 * Starts child processes tied to the caller's lifetime, then waits on them, stops them and reads
 * from them. startTiedChild builds the argument and environment arrays before fork. In the child
 * it sets the parent-death signal, redirects the standard streams and reports an exec failure back
 * through a close-on-exec pipe, so a successful start shows up as end-of-file. waitForChild polls
 * waitpid every 10 ms until a deadline. stopChild uses it first just to look, then again after
 * SIGTERM, and finally blocks after SIGKILL.
 */
#include "tied_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace testkit::gui {

pid_t startTiedChild(const std::vector<std::string>& argv, const TiedChildOptions& options, int deathSignal) {
    if (argv.empty()) throw std::runtime_error("empty argument list");
    // Everything the child needs is prepared before fork: only
    // async-signal-safe calls may follow it in a threaded parent.
    std::vector<char*> args;
    // argv's strings stay alive in the child through exec, so pointers to their buffers can be
    // passed without copies.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const std::string out = options.outputPath.empty() ? "/dev/null" : options.outputPath;
    std::vector<std::string> environment;
    // An inherited variable is dropped when it is to be unset or set, so each set name appears
    // once, with the new value appended afterwards; a name that is both set and unset ends up set.
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& unset : options.unsetEnv) replaced |= unset == name;
        for (const auto& set : options.setEnv) replaced |= set.first == name;
        if (!replaced) environment.push_back(entry);
    }
    for (const auto& [name, value] : options.setEnv) environment.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    int errorPipe[2];
    // Close-on-exec means a successful exec closes the child's write end, so the parent's read
    // returns 0; only a failed exec writes errno into the pipe.
    if (pipe2(errorPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const pid_t parent = getpid();

    const pid_t pid = fork();
    if (pid < 0) {
        close(errorPipe[0]);
        close(errorPipe[1]);
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, deathSignal);
        if (getppid() != parent) _exit(127);  // the parent ended before the line above
        const int in = open("/dev/null", O_RDONLY);
        const int output = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (in < 0 || output < 0 || dup2(in, STDIN_FILENO) < 0 || dup2(output, STDOUT_FILENO) < 0 ||
            dup2(output, STDERR_FILENO) < 0)
            _exit(127);
        // Clearing the flag after fork changes only the child's copy of the descriptor, so keepFd
        // survives exec at the same number while the parent's stays close-on-exec.
        if (options.keepFd >= 0) {
            const int flags = fcntl(options.keepFd, F_GETFD);
            fcntl(options.keepFd, F_SETFD, flags & ~FD_CLOEXEC);
        }
        execvpe(args[0], args.data(), envp.data());
        const int error = errno;
        (void)!write(errorPipe[1], &error, sizeof error);
        // _exit keeps the child from running the parent's exit handlers or flushing its copied
        // stdio buffers.
        _exit(127);
    }
    // The parent must close its own write end, or the read would never see end-of-file after the
    // child's copy closes.
    close(errorPipe[1]);
    int error = 0;
    ssize_t got;
    while ((got = read(errorPipe[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    close(errorPipe[0]);
    // A non-empty read means exec failed and the child is exiting, so it is reaped before the
    // throw to leave no zombie behind.
    if (got > 0) {
        waitpid(pid, nullptr, 0);
        throw std::runtime_error("cannot start " + argv[0] + ": " + strerror(error));
    }
    return pid;
}

namespace {

// Example: a child killed by SIGTERM gives signalled true and signal 15, with exitCode left at -1;
// exit(3) gives exitCode 3.
ChildEnd endOf(int status) {
    ChildEnd end;
    if (WIFSIGNALED(status)) {
        end.signalled = true;
        end.signal = WTERMSIG(status);
    } else {
        end.exitCode = WEXITSTATUS(status);
    }
    return end;
}

}  // namespace

// With a zero timeout the deadline has already passed after the first WNOHANG look, so exactly one
// check is made.
std::optional<ChildEnd> waitForChild(pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t got = waitpid(pid, &status, WNOHANG);
        if (got == pid) return endOf(status);
        // The default ChildEnd, with exitCode -1, stands for an end that can no longer be learned.
        if (got < 0 && errno != EINTR) return ChildEnd{};  // not ours or already reaped
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

ChildEnd stopChild(pid_t pid, std::chrono::milliseconds timeout) {
    if (auto end = waitForChild(pid, std::chrono::milliseconds(0))) return *end;
    // A child that ended between the look and the kill is a zombie, so the signal does no harm and
    // the next wait reaps it.
    kill(pid, SIGTERM);
    if (auto end = waitForChild(pid, timeout)) return *end;
    kill(pid, SIGKILL);
    int status = 0;
    // After SIGKILL the wait blocks without limit and is retried only when a signal interrupts it.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return endOf(status);
}

bool processAlive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    // "pid (name) state ...": the name may hold blanks and parentheses.
    const size_t close = line.rfind(')');
    // close + 2 skips the ')' and the blank before the state letter; a line with nothing there
    // counts as not alive instead of indexing past its end.
    if (close == std::string::npos || close + 2 >= line.size()) return false;
    const char state = line[close + 2];
    return state != 'Z' && state != 'X';
}

// Reading one byte at a time leaves anything after the newline unread in the pipe. The remaining
// time is recomputed on each pass, so interrupted polls do not stretch the deadline.
std::optional<std::string> readLineFrom(int fd, std::chrono::milliseconds timeout) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        // Zero means the time ran out; any error other than EINTR also ends the wait.
        if (ready <= 0) return std::nullopt;
        char c;
        const ssize_t got = read(fd, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        // Zero is end-of-file: the writer closed before a newline, and the partial line is
        // dropped.
        if (got <= 0) return std::nullopt;
        if (c == '\n') return line;
        line += c;
    }
}

}  // namespace testkit::gui
