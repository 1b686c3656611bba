/*
 * Starts the faulty file system server as a child process and waits up to ten seconds for its file
 * to appear, which marks the mount as usable. The destructor unmounts with fusermount3, falls back
 * to SIGTERM, and reaps the child. mounted() stays false when fork fails, the server exits early,
 * or the wait runs out.
 */
#include "faulty_fs.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "run_program.h"

namespace testkit::faultyfs {

FaultyFile::FaultyFile(const std::string& folder, uint64_t size, uint64_t failAt) : folder_(folder) {
    const std::string sizeText = std::to_string(size);
    const std::string failText = std::to_string(failAt);
    server_ = fork();
    if (server_ == 0) {
        execl(OSTROVA_FAULTY_FS, OSTROVA_FAULTY_FS, folder_.c_str(), sizeText.c_str(), failText.c_str(),
              static_cast<char*>(nullptr));
        // 127 marks a failed exec, and _exit skips the atexit handlers and stream flushes
        // inherited from the parent.
        _exit(127);
    }
    if (server_ < 0) return;
    // Mounted once the file shows; a server that gave up has exited.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        struct stat info {};
        if (stat(path().c_str(), &info) == 0) {
            mounted_ = true;
            return;
        }
        int status = 0;
        if (waitpid(server_, &status, WNOHANG) == server_) {
            server_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

FaultyFile::~FaultyFile() {
    if (server_ < 0) return;
    if (!mounted_ || runProgram({"fusermount3", "-u", folder_}).exitCode != 0) kill(server_, SIGTERM);
    int status = 0;
    waitpid(server_, &status, 0);
}

}  // namespace testkit::faultyfs
