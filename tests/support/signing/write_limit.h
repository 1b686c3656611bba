// Makes every write of the process to a regular file past limit bytes fail
// (RLIMIT_FSIZE, with SIGXFSZ ignored) for the life of the object: a full
// disk without a full disk.
#pragma once

#include <sys/resource.h>

#include <csignal>

namespace signingtest {

class WriteLimit {
public:
    explicit WriteLimit(rlim_t limit);
    ~WriteLimit();
    WriteLimit(const WriteLimit&) = delete;
    WriteLimit& operator=(const WriteLimit&) = delete;

private:
    struct rlimit saved_;
    void (*savedHandler_)(int);
};

}  // namespace signingtest
