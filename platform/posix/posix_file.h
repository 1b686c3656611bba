// The POSIX file steps the suite takes in many places, written once: reads
// and writes that resume after a signal (EINTR), a whole file read under a
// cap that refuses anything but a regular file, a temporary file that is
// removed unless it is kept, the umask its final mode is made from, and a
// folder private to the user (".Ostrova" and the ones below it). No
// engine code and no OpenSSL: the engine, the console tool and the Java
// bridge all link it.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// The write(2) a caller makes; tests swap in a failing one.
using WriteCall = ssize_t (*)(int fd, const void* data, size_t size);

// Every byte, however the system splits the writes; false on an error or a
// write that wrote nothing.
bool writeAll(int fd, const void* data, size_t size, WriteCall write = ::write);

// One read(2), pread(2), send(2) or recv(2), repeated while a signal
// interrupts it; otherwise the call's own result and errno.
ssize_t readRetrying(int fd, void* buffer, size_t size);
ssize_t preadRetrying(int fd, void* buffer, size_t size, off_t offset);
ssize_t sendRetrying(int fd, const void* data, size_t size, int flags);
ssize_t recvRetrying(int fd, void* buffer, size_t size, int flags);

// Every byte of [offset, offset + size), however the system splits the
// reads; false on an error or an end of file before them all.
bool preadAll(int fd, void* buffer, size_t size, uint64_t offset);

// Waits until fd is ready for events (true), or the deadline passes or poll
// fails (false); a signal does not shorten the wait.
bool waitReady(int fd, short events, std::chrono::steady_clock::time_point deadline);

// The cap of a file that has no size limit of its own.
inline constexpr size_t kNoSizeCap = SIZE_MAX;

// The whole file at path into bytes. False when it cannot be opened or read,
// is not a regular file (a FIFO is opened without waiting for a writer, and
// refused), or holds more than cap bytes.
bool readRegularFile(const std::string& path, size_t cap, std::string* bytes);

// A log file a caller named, opened for appending (created 0600 when
// missing): never through a symbolic link (O_NOFOLLOW), and kept only when
// the open descriptor is a regular file owned by this user that neither
// group nor others may write (fstat, so nothing can be swapped in between).
// The descriptor (close-on-exec), or -1.
int openOwnAppendFile(const char* path);

// The process's umask, read without setting it (umask(2) would change it for
// every thread in the meantime); 022 when it cannot be read.
mode_t currentUmask();

// A folder of this user's own at path: made 0700 when missing, else used as
// it is (its mode untouched) when it is a folder, not a symbolic link, owned
// by this user (geteuid; lstat, so a link planted in its place is refused).
// False otherwise, errno telling why: mkdir's or lstat's own, or EEXIST when
// what stands there is not such a folder.
bool ensurePrivateFolder(const std::string& path);

// A new private file (mkostemp: mode 0600, close-on-exec) named after a
// pattern ending in "XXXXXX", usually beside the file it is to become.
// Closed and removed when the scope ends, unless kept.
class TempFile {
public:
    TempFile() = default;
    explicit TempFile(std::string pattern);
    ~TempFile();
    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&& other) noexcept;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // False when the file could not be made (errno tells why).
    bool made() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    int fd() const { return fd_; }
    // Hands the descriptor over (to a stream, to a checked close): the scope
    // no longer closes it.
    int releaseFd();
    // Closes the descriptor now, keeping the name; false when close fails.
    bool closeFd();
    // The file stays: it was renamed over its target.
    void keep() { path_.clear(); }

private:
    void reset();

    std::string path_;
    int fd_ = -1;
};

}  // namespace platform
