// Replacing a file so that a failure never loses what it held: the new bytes
// go to a temporary file (mkstemp, mode 0600) in the same folder, every write,
// fsync and close is checked, and only then is it renamed over the old file.
// On any failure the temporary file is removed and the old file is untouched.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace halvard {

bool replaceFile(const std::string& path, const std::string& bytes);

// The same for output written piece by piece (a stream too large to hold):
// write to fd(), then commit(). Without a successful commit the temporary
// file is removed when the object goes away, so a failed operation leaves no
// output and the old file as it was.
class FileReplacement {
public:
    explicit FileReplacement(const std::string& target);
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // -1 when the temporary file could not be created.
    int fd() const { return fd_; }
    // fsync, close and rename over the target; false leaves nothing behind.
    bool commit();

private:
    std::string target_;
    std::string temp_;
    int fd_ = -1;
};

// Whether two paths name one existing file (same device and inode): an
// operation that reads one and replaces the other refuses that.
bool sameExistingFile(const std::string& a, const std::string& b);

// The system calls replaceFile makes after the temporary file exists; tests
// swap one for a failing one to prove the old file survives.
struct ReplaceFileCalls {
    ssize_t (*write)(int fd, const void* data, size_t size);
    int (*fsync)(int fd);
    int (*close)(int fd);
    int (*rename)(const char* from, const char* to);
};
ReplaceFileCalls& replaceFileCalls();

}  // namespace halvard
