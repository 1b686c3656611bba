// The per-process temporary folder and the names in it.
#include "temp_names.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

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

void removePrivateFolder() {
    const PrivateFolder& folder = privateFolder();
    // A forked child that exits must not take its parent's folder along.
    if (folder.path.empty() || folder.owner != getpid()) return;
    std::error_code ignored;
    std::filesystem::remove_all(folder.path, ignored);
}

const std::string& privateFolderPath() {
    PrivateFolder& folder = privateFolder();
    if (folder.path.empty() || folder.owner != getpid()) {
        std::string pattern = platform::sharedTempFolder() + "/ostrova-XXXXXX";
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
