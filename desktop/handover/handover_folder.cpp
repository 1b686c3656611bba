// The private folder of the hand-over sockets.
#include "handover_folder.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/posix/posix_file.h"
#include "platform/user_folder.h"

namespace desktop {
namespace {

// Linux's sun_path holds 108 bytes, so a socket path may have at most 107 characters.
constexpr size_t kSocketRoom = sizeof(sockaddr_un{}.sun_path) - 1;  // the NUL

// The longest folder name a kept file may hold.
constexpr size_t kFolderNameCap = 4096;

// Reads at most kFolderNameCap bytes and drops one trailing newline. The name is kept only when it
// is absolute and still private. Any failure gives "", so the fallback is then no candidate.
std::string keptFallback() {
    const std::string file = keptFallbackFile();
    std::string name;
    if (file.empty() || !platform::readRegularFile(file, kFolderNameCap, &name)) return std::string();
    if (!name.empty() && name.back() == '\n') name.pop_back();
    return !name.empty() && name[0] == '/' && isPrivateFolder(name) ? name : std::string();
}

// For example, a 90-character folder with a 12-character instance name needs 90+1+12+1+5 = 109
// characters, which exceeds 107, so that folder is skipped.
bool roomFor(const std::string& folder, const std::string& instanceName) {
    // The longest service name has five characters.
    return folder.size() + 1 + instanceName.size() + 1 + 5 <= kSocketRoom;
}

}  // namespace

// $XDG_RUNTIME_DIR is listed unchecked; handoverFolder tests each candidate's privacy and room, so
// an unusable runtime folder falls through to the fallback.
std::vector<std::string> handoverCandidates() {
    std::vector<std::string> folders;
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime != '\0') folders.push_back(runtime);
    const std::string fallback = keptFallback();
    if (!fallback.empty()) folders.push_back(fallback);
    return folders;
}

// lstat does not follow a link, so a link to a private directory fails S_ISDIR. The mask 077
// covers every group and other bit, so mode 0700 passes and 0750 does not.
bool isPrivateFolder(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid() &&
           (info.st_mode & 077) == 0;
}

// Both callers here treat "" as "no fallback".
std::string keptFallbackFile() {
    const std::string home = platform::userFolder();
    return home.empty() ? std::string() : home + "/.Ostrova/handover-folder";
}

namespace {

// Holds a wait-lock on "<kept file>.lock" for the life of the scope.
class FallbackMaking {
public:
    // The lock file is opened with O_NOFOLLOW and mode 0600. When open fails, fd_ is -1 and no
    // lock is attempted.
    explicit FallbackMaking(const std::string& file)
        : fd_(open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {
        // A zeroed flock has l_start and l_len of 0, which covers the whole file.
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        // F_SETLKW blocks until the other maker's scope ends. Only EINTR retries; any other error
        // leaves the loop.
        while (fd_ >= 0 && fcntl(fd_, F_SETLKW, &lock) != 0 && errno == EINTR) {
        }
    }
    // Closing the descriptor releases the record lock.
    ~FallbackMaking() {
        if (fd_ >= 0) close(fd_);
    }
    FallbackMaking(const FallbackMaking&) = delete;
    FallbackMaking& operator=(const FallbackMaking&) = delete;

private:
    int fd_;
};

}  // namespace

bool prepareHandoverFolder(const std::string& instanceName, const std::string& base) {
    if (!handoverFolder(instanceName).empty()) return true;
    const std::string file = keptFallbackFile();
    // The kept file's own folder must exist privately before the lock file can be made beside the
    // kept file.
    if (file.empty() || !platform::ensurePrivateFolder(file.substr(0, file.rfind('/')))) return false;
    // One maker at a time; the one that waited finds the other's folder.
    FallbackMaking making(file);
    // This is checked again under the lock, because a maker that finished meanwhile has kept its
    // folder's name, and handoverCandidates reads that name now.
    if (!handoverFolder(instanceName).empty()) return true;
    // mkdtemp replaces the six X's and makes the folder with mode 0700; for example, uid 1000
    // gives "/tmp/ostrova-handover-1000-" plus six random characters.
    std::string pattern = base + "/ostrova-handover-" + std::to_string(getuid()) + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return false;
    // A base so long that the socket paths would not fit makes the new folder useless, so it is
    // removed again.
    if (!roomFor(pattern, instanceName)) {
        rmdir(pattern.c_str());
        return false;
    }
    // The name goes in whole or not at all.
    platform::TempFile temp(file + ".XXXXXX");
    const std::string line = pattern + "\n";
    // The name is written to a temporary beside the kept file and then renamed over it, so a
    // reader sees either the old name or the new one whole. On any failure the new folder is
    // removed.
    if (!temp.made() || !platform::writeAll(temp.fd(), line.data(), line.size()) || !temp.closeFd() ||
        rename(temp.path().c_str(), file.c_str()) != 0) {
        rmdir(pattern.c_str());
        return false;
    }
    temp.keep();
    return true;
}

// Candidates are tried in order, so $XDG_RUNTIME_DIR wins over the fallback whenever it is private
// and has room.
std::string handoverFolder(const std::string& instanceName, const std::vector<std::string>& candidates) {
    for (const std::string& folder : candidates)
        if (isPrivateFolder(folder) && roomFor(folder, instanceName)) return folder;
    return std::string();
}

bool socketPathFree(const std::string& path) {
    struct stat info;
    // A path with nothing at it is free; any other lstat error means not free.
    if (lstat(path.c_str(), &info) != 0) return errno == ENOENT;
    // A path longer than kSocketRoom cannot fit in sun_path and is never probed.
    if (!S_ISSOCK(info.st_mode) || path.size() > kSocketRoom) return false;
    // Without waiting: a listener whose queue is full still lives.
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (probe < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The length was checked above and the address is zeroed, so sun_path stays NUL-terminated.
    memcpy(address.sun_path, path.data(), path.size());
    // Only ECONNREFUSED, meaning no listener, makes the path free. A successful connect, or EAGAIN
    // from a full queue, means a live server.
    const bool refused =
        connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 && errno == ECONNREFUSED;
    close(probe);
    return refused;
}

// For example, the folder "/run/user/1000" and the service "10002" give "/run/user/1000/<instance
// name>.10002".
std::string handoverSocketPath(const std::string& instanceName, const std::string& service,
                               const std::vector<std::string>& candidates) {
    const std::string folder = handoverFolder(instanceName, candidates);
    return folder.empty() ? std::string() : folder + "/" + instanceName + "." + service;
}

}  // namespace desktop
