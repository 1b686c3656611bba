// Writing the updater and the root database: a temporary file beside the
// target, its mode set before any byte, every write and the flush checked,
// then one rename.
#include "update_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/posix_file.h"
#include "platform/posix/replace_file.h"

namespace desktop {
namespace {

bool replaceWithMode(const std::string& path, const std::string& bytes, mode_t mode) {
    platform::TempFile temp(path + ".XXXXXX");
    if (!temp.made()) return false;
    if (fchmod(temp.fd(), mode) != 0) return false;
    if (!platform::writeAll(temp.fd(), bytes.data(), bytes.size())) return false;
    if (fsync(temp.fd()) != 0 || !temp.closeFd()) return false;
    if (rename(temp.path().c_str(), path.c_str()) != 0) return false;
    temp.keep();
    platform::syncFolderOf(path);
    return true;
}

}  // namespace

std::string SaveUpdater(const std::string& homeDir, const std::string& program) {
    if (homeDir.empty()) return std::string();
    const std::string folder = homeDir + "/.Ostrova/update";
    if (!platform::ensurePrivateFolder(homeDir + "/.Ostrova") || !platform::ensurePrivateFolder(folder))
        return std::string();
    const std::string path = folder + "/OstrovaUpdate.exe";
    return replaceWithMode(path, program, 0700) ? path : std::string();
}

bool WriteFreshFile(const std::string& path, const std::string& bytes) {
    if (unlink(path.c_str()) != 0 && errno != ENOENT) return false;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    const bool written = platform::writeAll(fd, bytes.data(), bytes.size());
    if (close(fd) != 0 || !written) {
        unlink(path.c_str());
        return false;
    }
    return true;
}

bool InstallRootDatabase(const std::string& installedPath, const std::string& bytes) {
    if (installedPath.empty() || bytes.empty()) return false;
    return replaceWithMode(installedPath, bytes, 0644);
}

}  // namespace desktop
