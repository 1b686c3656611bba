// The process-wide file size limit of WriteLimit (see write_limit.h).
#include "write_limit.h"

#include <stdexcept>

namespace signingtest {

WriteLimit::WriteLimit(rlim_t limit) {
    if (getrlimit(RLIMIT_FSIZE, &saved_) != 0) throw std::runtime_error("getrlimit");
    savedHandler_ = signal(SIGXFSZ, SIG_IGN);
    struct rlimit lower = saved_;
    lower.rlim_cur = limit;
    if (setrlimit(RLIMIT_FSIZE, &lower) != 0) throw std::runtime_error("setrlimit");
}

WriteLimit::~WriteLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, savedHandler_);
}

}  // namespace signingtest
