/*
 * Spawns child programs and collects their output. The first runProgram merges stdout and stderr
 * into one pipe and gives stdin /dev/null; runProgramOrThrow wraps it and throws on a nonzero
 * exit. The second feeds input, keeps stdout and stderr apart, and can set the working folder and
 * environment.
 */
#include "run_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>
#include <signal.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

// The parent's environment: passed through unchanged by the first runProgram and filtered by
// environmentFor for the second.
extern char** environ;

namespace testkit {

ProgramResult runProgram(const std::vector<std::string>& argv) {
    ProgramResult result;
    if (argv.empty()) return result;
    int pipeFds[2];
    // O_CLOEXEC keeps the pipe ends out of the child except where dup2 installs the write end as
    // stdout and stderr.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return result;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);

    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    pid_t pid = -1;
    int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must close, or read would never see end of file after the child
    // exits.
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        result.output = argv[0] + ": cannot start";
        return result;
    }
    char buffer[4096];
    // Reads to end of file, retrying reads cut short by a signal; any other error stops with what
    // was read so far.
    for (;;) {
        ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
        if (got > 0)
            result.output.append(buffer, static_cast<size_t>(got));
        else if (got == 0 || errno != EINTR)
            break;
    }
    close(pipeFds[0]);
    int status = 0;
    // A child ended by a signal leaves exitCode at its default.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    return result;
}

std::string runProgramOrThrow(const std::vector<std::string>& argv) {
    ProgramResult result = runProgram(argv);
    if (result.exitCode != 0) {
        std::string command;
        // Joins argv with spaces for the message: {"openssl","cms"} gives "openssl cms".
        for (const auto& arg : argv) command += (command.empty() ? "" : " ") + arg;
        throw std::runtime_error(command + " failed (" + std::to_string(result.exitCode) + "):\n" + result.output);
    }
    return result.output;
}

namespace {

// Copies the parent environment minus each name in unsetEnv or setEnv, then appends setEnv's
// pairs. An inherited PATH=/bin with setEnv {PATH,/x} thus yields the single entry PATH=/x.
std::vector<std::string> environmentFor(const ProgramRun& run) {
    std::vector<std::string> env;
    auto replaced = [&](const std::string& entry) {
        const std::string name = entry.substr(0, entry.find('='));
        for (const auto& unset : run.unsetEnv)
            if (unset == name) return true;
        for (const auto& set : run.setEnv)
            if (set.first == name) return true;
        return false;
    };
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (!replaced(*entry)) env.emplace_back(*entry);
    for (const auto& set : run.setEnv) env.push_back(set.first + "=" + set.second);
    return env;
}

}  // namespace

ProgramOutput runProgram(const std::vector<std::string>& argv, const ProgramRun& run) {
    ProgramOutput result;
    if (argv.empty()) return result;
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0) return result;
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    // Applied in the child before exec; this is a glibc extension.
    if (!run.folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, run.folder.c_str());

    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> envText = environmentFor(run);
    std::vector<char*> env;
    for (auto& entry : envText) env.push_back(entry.data());
    env.push_back(nullptr);

    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    // With the child's ends closed here, reads see end of file once the child exits, and the child
    // sees end of input when inFd closes.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (spawned != 0) {
        close(in[1]);
        close(out[0]);
        close(err[0]);
        result.err = argv[0] + ": cannot start";
        return result;
    }
    // Feed the input and drain both outputs together, so that neither side
    // can block the other on a full pipe.
    signal(SIGPIPE, SIG_IGN);
    size_t fed = 0;
    int inFd = in[1];
    // With no input, stdin closes at once so the child reads end of file instead of waiting.
    if (run.input.empty()) {
        close(inFd);
        inFd = -1;
    }
    int outFd = out[0], errFd = err[0];
    // Stdin stays in the poll set only while input remains; the loop ends when both outputs have
    // closed.
    while (outFd >= 0 || errFd >= 0) {
        pollfd fds[3];
        int n = 0;
        if (outFd >= 0) fds[n++] = {outFd, POLLIN, 0};
        if (errFd >= 0) fds[n++] = {errFd, POLLIN, 0};
        if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
        if (poll(fds, static_cast<nfds_t>(n), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < n; ++i) {
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == inFd) {
                // Writes may be partial, so fed tracks the offset. With SIGPIPE ignored, a child
                // that closed its stdin makes write fail, and inFd closes.
                const ssize_t put = write(inFd, run.input.data() + fed, run.input.size() - fed);
                if (put > 0) fed += static_cast<size_t>(put);
                if (put < 0 || fed == run.input.size()) {
                    close(inFd);
                    inFd = -1;
                }
                continue;
            }
            char buffer[4096];
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            std::string& sink = fds[i].fd == outFd ? result.out : result.err;
            if (got > 0) {
                sink.append(buffer, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                // End of file or a real error closes that output and marks it -1, dropping it from
                // the next poll.
                close(fds[i].fd);
                (fds[i].fd == outFd ? outFd : errFd) = -1;
            }
        }
    }
    // Input still unwritten when both outputs have closed is dropped here.
    if (inFd >= 0) close(inFd);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    return result;
}

}  // namespace testkit
