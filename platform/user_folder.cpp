// The user's folder from the environment, falling back to the password database.
#include "platform/user_folder.h"

#include "platform/environment.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace platform {
namespace {

// Longest folder the callers' path buffers take.
constexpr size_t kMaxFolder = 999;

bool usable(const std::string& folder) { return !folder.empty() && folder.size() <= kMaxFolder; }

std::string passwordDatabaseFolder() {
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir) return "";
    return found->pw_dir;
}

}  // namespace

std::string userFolder() {
    for (const char* name : {"USERPROFILE", "HOME"}) {
        std::string value = environmentValue(name);
        if (usable(value)) return value;
    }
    std::string folder = passwordDatabaseFolder();
    return usable(folder) ? folder : "";
}

}  // namespace platform
