/*
 * Points a file descriptor at a fresh temporary file for the object's lifetime. The constructor
 * keeps a duplicate of the original descriptor, text() reads the file back, and the destructor
 * restores the original and deletes the file.
 */
#include "capture_stdout.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "temp_dir.h"

namespace testkit {

namespace {

void flushStreams() {
    fflush(stdout);
    fflush(stderr);
}

}  // namespace

CaptureFd::CaptureFd(int fd) : fd_(fd) {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/ostrova-capture-XXXXXX";
    int file = mkstemp(pattern.data());
    if (file < 0) throw std::runtime_error("mkstemp failed");
    path_ = pattern;
    // Flushing before dup2 keeps text buffered earlier out of the capture; the destructor flushes
    // too, so captured text is not lost.
    flushStreams();
    savedFd_ = dup(fd_);
    dup2(file, fd_);
    close(file);
}

CaptureFd::~CaptureFd() {
    flushStreams();
    dup2(savedFd_, fd_);
    close(savedFd_);
    unlink(path_.c_str());
}

std::string CaptureFd::text() {
    flushStreams();
    return readFile(path_);
}

CaptureStdout::CaptureStdout() : CaptureFd(STDOUT_FILENO) {}

CaptureStderr::CaptureStderr() : CaptureFd(STDERR_FILENO) {}

}  // namespace testkit
