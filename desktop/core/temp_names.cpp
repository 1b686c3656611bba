// The per-process temporary folder and the names in it.
#include "temp_names.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <filesystem>
#include <string>

#include "platform/posix/process_state.h"
#include "platform/temp_folder.h"
#include "text_conversion.h"

namespace {

struct PrivateFolder {
    std::string path;
    pid_t owner = 0;
};

PrivateFolder& privateFolder() {
    static PrivateFolder folder;
    return folder;
}

void removePrivateFolder() { RemovePrivateTempFolder(); }

const std::string& privateFolderPath() {
    PrivateFolder& folder = privateFolder();
    if (folder.path.empty() || folder.owner != getpid()) {
        // The process id in the name: a later start tells a dead process's
        // folder from a live one's.
        std::string pattern = platform::sharedTempFolder() + "/ostrova-" + std::to_string(getpid()) + "-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            folder.path.clear();
            return folder.path;
        }
        const bool first = folder.owner == 0;
        folder.path = pattern;
        folder.owner = getpid();
        if (first) atexit(removePrivateFolder);
    }
    return folder.path;
}

}  // namespace

wxString MakeTempFileName(const wxString& prefix) {
    const std::string bytes = LocalBytes(prefix);
    std::string pattern;
    if (bytes.find('/') == std::string::npos) {
        const std::string& folder = privateFolderPath();
        if (folder.empty()) return wxString();
        pattern = folder + "/" + bytes;
    } else {
        pattern = bytes;
    }
    pattern += "XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0) return wxString();
    close(fd);
    unlink(pattern.c_str());
    return FromLocal(pattern.c_str());
}

char* MakeTempFileNameC(const wxString& prefix) {
    const wxString name = MakeTempFileName(prefix);
    return name.empty() ? nullptr : ToLocalCString(name);
}

wxString GetTempDirectory() { return FromLocal(privateFolderPath().c_str()); }

void RemovePrivateTempFolder() {
    PrivateFolder& folder = privateFolder();
    // A forked child that exits must not take its parent's folder along.
    if (folder.path.empty() || folder.owner != getpid()) return;
    std::error_code ignored;
    std::filesystem::remove_all(folder.path, ignored);
    folder.path.clear();
}

void RemoveStaleTempFolders() {
    const std::string base = platform::sharedTempFolder();
    DIR* dir = opendir(base.c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = readdir(dir)) {
        // "ostrova-<pid>-" and mkdtemp's six characters, nothing else.
        const std::string name = entry->d_name;
        const size_t dash = name.find('-', 8);
        if (name.compare(0, 8, "ostrova-") != 0 || dash == std::string::npos || dash == 8 || name.size() != dash + 7 ||
            name.find_first_not_of("0123456789", 8) != dash)
            continue;
        if (dash - 8 > 9) continue;
        const long pid = std::strtol(name.c_str() + 8, nullptr, 10);
        if (pid <= 0 || pid == getpid()) continue;
        const std::string path = base + "/" + name;
        struct stat info;
        if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid()) continue;
        // Only a process that is gone for certain. kill(pid, 0) alone took a
        // killed program that its parent had not reaped yet (a zombie) for
        // a live one, and so did a pid given to another user's program since.
        if (!platform::processGone(static_cast<pid_t>(pid))) continue;
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    closedir(dir);
}
