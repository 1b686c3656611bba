/*
 * Saves whether the variable existed and its old text before changing it, so the destructor can
 * either restore that text or unset the variable again.
 */
#include "scoped_env.h"

#include <cstdlib>

namespace testkit {

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value != nullptr)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (had_)
        setenv(name_.c_str(), old_.c_str(), 1);
    else
        unsetenv(name_.c_str());
}

}  // namespace testkit
