// The private folder of the hand-over sockets.
#include "handover_folder.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/posix/posix_file.h"
#include "platform/user_folder.h"

namespace desktop {
namespace {

constexpr size_t kSocketRoom = sizeof(sockaddr_un{}.sun_path) - 1;  // the NUL

// The longest folder name a kept file may hold.
constexpr size_t kFolderNameCap = 4096;

std::string keptFallback() {
    const std::string file = keptFallbackFile();
    std::string name;
    if (file.empty() || !platform::readRegularFile(file, kFolderNameCap, &name)) return std::string();
    if (!name.empty() && name.back() == '\n') name.pop_back();
    return !name.empty() && name[0] == '/' && isPrivateFolder(name) ? name : std::string();
}

bool roomFor(const std::string& folder, const std::string& instanceName) {
    // The longest service name has five characters.
    return folder.size() + 1 + instanceName.size() + 1 + 5 <= kSocketRoom;
}

}  // namespace

std::vector<std::string> handoverCandidates() {
    std::vector<std::string> folders;
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime != '\0') folders.push_back(runtime);
    const std::string fallback = keptFallback();
    if (!fallback.empty()) folders.push_back(fallback);
    return folders;
}

bool isPrivateFolder(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid() &&
           (info.st_mode & 077) == 0;
}

std::string keptFallbackFile() {
    const std::string home = platform::userFolder();
    return home.empty() ? std::string() : home + "/.Ostrova/handover-folder";
}

bool prepareHandoverFolder(const std::string& instanceName, const std::string& base) {
    for (const std::string& folder : handoverCandidates())
        if (isPrivateFolder(folder) && roomFor(folder, instanceName)) return true;
    const std::string file = keptFallbackFile();
    if (file.empty() || !platform::ensurePrivateFolder(file.substr(0, file.rfind('/')))) return false;
    std::string pattern = base + "/ostrova-handover-" + std::to_string(getuid()) + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return false;
    if (!roomFor(pattern, instanceName)) {
        rmdir(pattern.c_str());
        return false;
    }
    // The name goes in whole or not at all.
    platform::TempFile temp(file + ".XXXXXX");
    const std::string line = pattern + "\n";
    if (!temp.made() || !platform::writeAll(temp.fd(), line.data(), line.size()) || !temp.closeFd() ||
        rename(temp.path().c_str(), file.c_str()) != 0) {
        rmdir(pattern.c_str());
        return false;
    }
    temp.keep();
    return true;
}

std::string handoverSocketPath(const std::string& instanceName, const std::string& service,
                               const std::vector<std::string>& candidates) {
    for (const std::string& folder : candidates) {
        if (!isPrivateFolder(folder)) continue;
        const std::string path = folder + "/" + instanceName + "." + service;
        if (path.size() <= kSocketRoom) return path;
    }
    return std::string();
}

}  // namespace desktop
