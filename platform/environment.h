// Environment variables, read in one place so that the library's dependence
// on its environment stays visible.
#pragma once

#include <string>

namespace platform {

// The variable's value, or "" when it is not set.
std::string environmentValue(const char* name);

}  // namespace platform
