// Sends standard output (or standard error) to a file for the life of the
// object, then restores it.
#pragma once

#include <string>

namespace testkit {

class CaptureFd {
public:
    explicit CaptureFd(int fd);
    ~CaptureFd();
    CaptureFd(const CaptureFd&) = delete;
    CaptureFd& operator=(const CaptureFd&) = delete;
    // What was written so far.
    std::string text();

private:
    int fd_;
    int savedFd_ = -1;
    std::string path_;
};

class CaptureStdout : public CaptureFd {
public:
    CaptureStdout();
};

class CaptureStderr : public CaptureFd {
public:
    CaptureStderr();
};

}  // namespace testkit
