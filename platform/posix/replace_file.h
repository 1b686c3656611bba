// Replacing a file so that a failure never loses what it held: the new bytes
// go to a temporary file (mkstemp, mode 0600) in the same folder, every write,
// fsync and close is checked, and only then is it renamed over the old file.
// On any failure the temporary file is removed and the old file is untouched.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace platform {

bool replaceFile(const std::string& path, const std::string& bytes);

// The folder of path ("." for a bare name), and an fsync of it that makes a
// rename into it durable (best effort: the rename has happened either way).
std::string folderOf(const std::string& path);
void syncFolderOf(const std::string& path);

// The system calls replaceFile makes after the temporary file exists; tests
// swap one for a failing one to prove the old file survives.
struct ReplaceFileCalls {
    ssize_t (*write)(int fd, const void* data, size_t size);
    int (*fsync)(int fd);
    int (*close)(int fd);
    int (*rename)(const char* from, const char* to);
};
ReplaceFileCalls& replaceFileCalls();

}  // namespace platform
