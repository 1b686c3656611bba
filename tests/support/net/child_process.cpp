/*
 * Starts a program with posix_spawnp, with standard input from /dev/null and standard output and
 * error to one appended file or /dev/null. running polls without blocking and reaps the child once
 * it has ended, setting the pid to -1. stop sends SIGTERM, polls every 10 ms until the timeout,
 * then sends SIGKILL and waits. The destructor calls stop.
 */
#include "child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace testkit {

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& outputPath) {
    if (argv.empty()) throw std::runtime_error("empty argument list");
    std::vector<char*> args;
    // The pointers refer into argv's strings, which outlive the spawn call.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const std::string out = outputPath.empty() ? "/dev/null" : outputPath;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // The duplication comes after the open, so standard error goes to the same file as output.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns an error number rather than setting errno.
    if (rc != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " + argv[0]);
    }
}

ChildProcess::~ChildProcess() { stop(); }

bool ChildProcess::running() {
    // After reaping the pid is -1, so a reused pid of some other process is never waited on or
    // killed.
    if (pid_ <= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

void ChildProcess::stop(int timeoutMs) {
    if (!running()) return;
    kill(pid_, SIGTERM);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // With the default 5000 ms the child gets about 500 polls of 10 ms to exit after SIGTERM.
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    int status = 0;
    // The blocking wait reaps the killed child so no zombie remains.
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

}  // namespace testkit
