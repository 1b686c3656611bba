// The private folder of the hand-over sockets.
#include "handover_folder.h"

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace desktop {

std::vector<std::string> handoverCandidates(const std::string& base) {
    std::vector<std::string> folders;
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime != '\0') folders.push_back(runtime);
    folders.push_back(base + "/ostrova-" + std::to_string(getuid()));
    return folders;
}

bool isPrivateFolder(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid() &&
           (info.st_mode & 077) == 0;
}

std::string handoverSocketPath(const std::string& instanceName, const std::string& service,
                               const std::vector<std::string>& candidates) {
    const size_t room = sizeof(sockaddr_un{}.sun_path) - 1;  // the NUL
    for (size_t i = 0; i < candidates.size(); ++i) {
        const std::string& folder = candidates[i];
        const bool fallback = i + 1 == candidates.size();
        // Only the fallback is ours to make; a folder that exists already
        // must pass the check as it is.
        if (fallback && mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) continue;
        if (!isPrivateFolder(folder)) continue;
        const std::string path = folder + "/" + instanceName + "." + service;
        if (path.size() <= room) return path;
    }
    return std::string();
}

}  // namespace desktop
