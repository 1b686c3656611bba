// The instance lock: a POSIX record lock on a private file of the user's
// own. Unlike flock it can be looked at (F_GETLK) without being taken, so a
// later start that only looks never makes a starting first instance lose.
#include "instance_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "handover_folder.h"
#include "platform/user_folder.h"

namespace desktop {
namespace {

// The folder of the lock: the sockets' own, else the user folder's
// ".Ostrova"; "" for none.
std::string lockFolder(const std::string& instanceName) {
    const std::string folder = handoverFolder(instanceName);
    if (!folder.empty()) return folder;
    const std::string home = platform::userFolder();
    if (home.empty()) return std::string();
    if (mkdir((home + "/.Ostrova").c_str(), 0700) != 0 && errno != EEXIST) return std::string();
    return home + "/.Ostrova";
}

// The lock file opened (never through a link), or -1.
int openLockFile(const std::string& instanceName) {
    if (instanceName.empty() || instanceName.find('/') != std::string::npos) return -1;
    const std::string folder = lockFolder(instanceName);
    if (folder.empty()) return -1;
    const std::string path = folder + "/" + instanceName + ".lock";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) return -1;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != getuid()) {
        close(fd);
        return -1;
    }
    return fd;
}

// Record locks belong to the process and go when any of its descriptors of
// the file closes: a process that holds the lock never opens the file again.
// (A forked child inherits the count, not the lock: the count is by process.)
int heldHere = 0;
pid_t holder = 0;

struct flock wholeFile(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return lock;
}

}  // namespace

InstanceLock::InstanceLock(const std::string& instanceName) {
    if (instanceName.empty() || instanceName.find('/') != std::string::npos) return;
    // The folder first: the lock lives in it.
    prepareHandoverFolder(instanceName);
    fd_ = openLockFile(instanceName);
    if (fd_ < 0) return;
    struct flock lock = wholeFile(F_WRLCK);
    if (fcntl(fd_, F_SETLK, &lock) == 0) {
        ++heldHere;
        holder = getpid();
        return;
    }
    another_ = errno == EAGAIN || errno == EACCES;
    close(fd_);
    fd_ = -1;
}

InstanceLock::~InstanceLock() {
    if (fd_ < 0) return;
    close(fd_);
    --heldHere;
}

bool InstanceLock::HeldElsewhere(const std::string& instanceName) {
    if (heldHere > 0 && holder == getpid()) return false;
    const int fd = openLockFile(instanceName);
    if (fd < 0) return false;
    struct flock lock = wholeFile(F_WRLCK);
    const bool held = fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    close(fd);
    return held;
}

}  // namespace desktop
