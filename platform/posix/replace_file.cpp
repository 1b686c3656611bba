#include "platform/posix/replace_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "platform/posix/posix_file.h"

namespace platform {

std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

void syncFolderOf(const std::string& path) {
    int folder = open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        ::close(folder);
    }
}

ReplaceFileCalls& replaceFileCalls() {
    static ReplaceFileCalls calls{::write, ::fsync, ::close, ::rename};
    return calls;
}

bool replaceFile(const std::string& path, const std::string& bytes) {
    TempFile temp(path + ".XXXXXX");
    if (!temp.made()) return false;
    if (!writeAll(temp.fd(), bytes.data(), bytes.size(), replaceFileCalls().write)) return false;
    if (replaceFileCalls().fsync(temp.fd()) != 0) return false;
    // The descriptor is gone either way once close was tried.
    if (replaceFileCalls().close(temp.releaseFd()) != 0) return false;
    if (replaceFileCalls().rename(temp.path().c_str(), path.c_str()) != 0) return false;
    temp.keep();
    // The rename itself reaches the disk with the folder; the new file is
    // already in place, so a failure here changes nothing for the caller.
    syncFolderOf(path);
    return true;
}

}  // namespace platform
