// The POSIX file toolkit (posix_file.h).
#include "platform/posix/posix_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace platform {

namespace {

// One system call, made again for as long as a signal interrupts it.
template <class Call>
ssize_t retried(Call call) {
    // Only a -1 result with errno EINTR repeats the call; any other result returns at once, errno
    // as the call left it.
    ssize_t n;
    do n = call();
    while (n < 0 && errno == EINTR);
    return n;
}

}  // namespace

bool writeAll(int fd, const void* data, size_t size, WriteCall write) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // Each pass writes only the rest: 10 bytes accepted as 6 and then 4 take two passes.
        const ssize_t n = retried([&] { return write(fd, bytes, size); });
        // A write that reports zero bytes counts as failure; retrying it could loop forever.
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

ssize_t readRetrying(int fd, void* buffer, size_t size) {
    return retried([&] { return ::read(fd, buffer, size); });
}

ssize_t preadRetrying(int fd, void* buffer, size_t size, off_t offset) {
    return retried([&] { return ::pread(fd, buffer, size, offset); });
}

bool preadAll(int fd, void* buffer, size_t size, uint64_t offset) {
    auto* out = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        // offset moves with each partial read so no byte is read twice; pread leaves fd's own file
        // position where it was.
        const ssize_t got = preadRetrying(fd, out, size, static_cast<off_t>(offset));
        // A result of 0 means the file ended before size bytes arrived, which is a failure.
        if (got <= 0) return false;
        out += got;
        size -= static_cast<size_t>(got);
        offset += static_cast<uint64_t>(got);
    }
    return true;
}

ssize_t sendRetrying(int fd, const void* data, size_t size, int flags) {
    return retried([&] { return ::send(fd, data, size, flags); });
}

ssize_t recvRetrying(int fd, void* buffer, size_t size, int flags) {
    return retried([&] { return ::recv(fd, buffer, size, flags); });
}

bool waitReady(int fd, short events, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        // The time left is recomputed on every pass, so a poll cut short by a signal waits only
        // for the rest; a deadline already past gives timeout 0, one last check that does not
        // block.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd p{fd, events, 0};
        const int rc = poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
        if (rc > 0) return true;
        // A timeout (rc 0) or any error other than EINTR ends the wait with false.
        if (rc == 0 || errno != EINTR) return false;
    }
}

bool readRegularFile(const std::string& path, size_t cap, std::string* bytes) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused
    // just below. A folder opens too, and is refused the same way.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    // Folders, FIFOs and devices are refused here, on the open descriptor; with ok false the loop
    // is skipped but the descriptor is still closed.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    bytes->clear();
    char block[64 * 1024];
    while (ok) {
        const ssize_t n = readRetrying(fd, block, sizeof block);
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        // Written as cap minus size so nothing overflows when cap is kNoSizeCap; with cap 100 and
        // 90 bytes held, a read of 20 more bytes fails.
        if (static_cast<size_t>(n) > cap - bytes->size())
            ok = false;
        else
            bytes->append(block, static_cast<size_t>(n));
    }
    ::close(fd);
    return ok;
}

int openOwnAppendFile(const char* path) {
    if (path == nullptr || *path == '\0') return -1;
    // O_NONBLOCK: a FIFO planted there must not hang the open.
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0) return -1;
    struct stat info;
    // The checks run on what was actually opened: an existing file of another owner, or one
    // writable by group or others, is closed and refused even though open succeeded.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid() ||
        (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        close(fd);
        return -1;
    }
    const int flags = fcntl(fd, F_GETFL);
    // Blocking mode is restored so later writes wait instead of failing with EAGAIN.
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

mode_t currentUmask() {
    // Reading the "Umask:" line avoids umask(2); when the file or the line is missing, the 022
    // default is returned.
    FILE* status = fopen("/proc/self/status", "re");
    mode_t mask = 022;
    if (status == nullptr) return mask;
    char line[256];
    while (fgets(line, sizeof line, status) != nullptr) {
        if (strncmp(line, "Umask:", 6) == 0) {
            // The value is octal text: "\t0027" gives 027, and the mask keeps only the permission
            // bits.
            mask = static_cast<mode_t>(strtoul(line + 6, nullptr, 8)) & 0777;
            break;
        }
    }
    fclose(status);
    return mask;
}

bool ensurePrivateFolder(const std::string& path) {
    if (mkdir(path.c_str(), 0700) == 0) return true;
    // Any mkdir failure other than EEXIST returns with mkdir's own errno.
    if (errno != EEXIST) return false;
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return false;
    // lstat does not follow links, so a symbolic link to a folder fails S_ISDIR here; each refusal
    // below sets EEXIST.
    if (S_ISDIR(info.st_mode) && info.st_uid == geteuid()) return true;
    errno = EEXIST;
    return false;
}

TempFile::TempFile(std::string pattern) : path_(std::move(pattern)) {
    // mkostemp rewrites the XXXXXX in path_ in place, so path_ then holds the real name; a failure
    // clears it and made() turns false.
    fd_ = mkostemp(path_.data(), O_CLOEXEC);
    if (fd_ < 0) path_.clear();
}

TempFile::~TempFile() { reset(); }

TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::exchange(other.path_, std::string())), fd_(std::exchange(other.fd_, -1)) {}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
    if (this != &other) {
        // The file held until now is closed and removed before the other's is taken over.
        reset();
        path_ = std::exchange(other.path_, std::string());
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

int TempFile::releaseFd() { return std::exchange(fd_, -1); }

// A descriptor already released counts as success; otherwise fd_ is emptied before close, so even
// a failed close is never repeated by reset.
bool TempFile::closeFd() { return fd_ < 0 || ::close(releaseFd()) == 0; }

void TempFile::reset() {
    if (fd_ >= 0) ::close(releaseFd());
    // After keep() the path is empty, so only the descriptor is closed and the file stays.
    if (!path_.empty()) unlink(path_.c_str());
    path_.clear();
}

}  // namespace platform
