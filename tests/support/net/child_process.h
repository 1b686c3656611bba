// A child program run by a test (tinyproxy, openssl responders, slapd...):
// started with an argument list (no shell), stopped by its own pid.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testkit {

class ChildProcess {
public:
    // argv[0] is looked up on PATH. Standard output and error go to
    // outputPath (appended) or are discarded; standard input is /dev/null.
    explicit ChildProcess(const std::vector<std::string>& argv, const std::string& outputPath = "");
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    // SIGTERM, then SIGKILL when it has not ended within timeoutMs.
    void stop(int timeoutMs = 5000);

private:
    pid_t pid_ = -1;
};

}  // namespace testkit
