// Sends standard output to a file for the life of the object, then restores it.
#pragma once

#include <string>

namespace testkit {

class CaptureStdout {
public:
    CaptureStdout();
    ~CaptureStdout();
    CaptureStdout(const CaptureStdout&) = delete;
    CaptureStdout& operator=(const CaptureStdout&) = delete;
    // What was written so far.
    std::string text();

private:
    int savedFd_ = -1;
    std::string path_;
};

}  // namespace testkit
