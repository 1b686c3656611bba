// The instance lock: a POSIX record lock on a private file of the user's
// own. Unlike flock it can be looked at (F_GETLK) without being taken, so a
// later start that only looks never makes a starting first instance lose.
#include "instance_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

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

// The lock file's path; "" for none.
std::string lockPath(const std::string& instanceName) {
    if (instanceName.empty() || instanceName.find('/') != std::string::npos) return std::string();
    const std::string folder = lockFolder(instanceName);
    return folder.empty() ? std::string() : folder + "/" + instanceName + ".lock";
}

// The lock file opened (never through a link), made when create is set; -1
// when there is none.
int openLockFile(const std::string& path, bool create) {
    if (path.empty()) return -1;
    const int fd = open(path.c_str(), O_RDWR | (create ? O_CREAT : 0) | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) return -1;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != getuid()) {
        close(fd);
        return -1;
    }
    return fd;
}

// True when path still names the file open at fd: a holder that ended
// removes its file, so a lock won on a removed file is no lock.
bool stillNamed(const std::string& path, int fd) {
    struct stat named, open;
    return stat(path.c_str(), &named) == 0 && fstat(fd, &open) == 0 && named.st_dev == open.st_dev &&
           named.st_ino == open.st_ino;
}

// Record locks belong to the process and go when any of its descriptors of
// the file closes: a process that holds the lock never opens the file again.
// (A forked child inherits the count, not the lock: the count is by process.)
int heldHere = 0;
pid_t holder = 0;
std::string heldPath;
int heldFd = -1;

struct flock wholeFile(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return lock;
}

// The file goes while the lock is still held, so no later start can have
// won it on the removed file; a killed holder leaves it, to be taken again.
void removeHeldFile() {
    if (heldHere <= 0 || holder != getpid() || heldFd < 0) return;
    if (stillNamed(heldPath, heldFd)) unlink(heldPath.c_str());
}

}  // namespace

InstanceLock::InstanceLock(const std::string& instanceName) {
    if (instanceName.empty() || instanceName.find('/') != std::string::npos) return;
    // The folder first: the lock lives in it.
    prepareHandoverFolder(instanceName);
    const std::string path = lockPath(instanceName);
    // A holder that ends between our open and our lock removes the file we
    // opened: then once more, on the file the path names now.
    for (int attempt = 0; attempt < 3; ++attempt) {
        fd_ = openLockFile(path, true);
        if (fd_ < 0) return;
        struct flock lock = wholeFile(F_WRLCK);
        if (fcntl(fd_, F_SETLK, &lock) != 0) {
            another_ = errno == EAGAIN || errno == EACCES;
            close(fd_);
            fd_ = -1;
            return;
        }
        if (stillNamed(path, fd_)) {
            if (heldHere++ == 0) {
                static const bool registered = atexit(removeHeldFile) == 0;
                (void)registered;
                heldPath = path;
                heldFd = fd_;
            }
            holder = getpid();
            return;
        }
        close(fd_);
        fd_ = -1;
    }
}

InstanceLock::~InstanceLock() {
    if (fd_ < 0) return;
    if (heldHere == 1) {
        removeHeldFile();
        heldFd = -1;
    }
    close(fd_);
    --heldHere;
}

bool InstanceLock::HeldElsewhere(const std::string& instanceName) {
    if (heldHere > 0 && holder == getpid()) return false;
    const int fd = openLockFile(lockPath(instanceName), false);
    if (fd < 0) return false;
    struct flock lock = wholeFile(F_WRLCK);
    const bool held = fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    close(fd);
    return held;
}

}  // namespace desktop
