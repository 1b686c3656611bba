// Sets (or unsets) one environment variable for the life of the object and
// puts back what was there before.
#pragma once

#include <string>

namespace testkit {

class ScopedEnv {
public:
    // value NULL: the variable is unset for the scope.
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    bool had_ = false;
    std::string old_;
};

}  // namespace testkit
