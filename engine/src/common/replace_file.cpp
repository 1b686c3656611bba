#include "common/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace halvard {
namespace {

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = replaceFileCalls().write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

ReplaceFileCalls& replaceFileCalls() {
    static ReplaceFileCalls calls{::write, ::fsync, ::close, ::rename};
    return calls;
}

FileReplacement::FileReplacement(const std::string& target) : target_(target), temp_(target + ".XXXXXX") {
    fd_ = mkostemp(temp_.data(), O_CLOEXEC);
    if (fd_ < 0) temp_.clear();
}

FileReplacement::~FileReplacement() {
    if (fd_ >= 0) ::close(fd_);
    if (!temp_.empty()) unlink(temp_.c_str());
}

bool FileReplacement::commit() {
    if (fd_ < 0 || temp_.empty()) return false;
    if (replaceFileCalls().fsync(fd_) != 0) return false;
    const int closeResult = replaceFileCalls().close(fd_);
    // The descriptor is gone either way once close was tried.
    fd_ = -1;
    if (closeResult != 0) return false;
    if (replaceFileCalls().rename(temp_.c_str(), target_.c_str()) != 0) return false;
    temp_.clear();
    // The rename itself reaches the disk with the folder; the new file is
    // already in place, so a failure here changes nothing for the caller.
    int folder = open(folderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        ::close(folder);
    }
    return true;
}

bool replaceFile(const std::string& path, const std::string& bytes) {
    FileReplacement out(path);
    if (out.fd() < 0) return false;
    if (!writeAll(out.fd(), bytes.data(), bytes.size())) return false;
    return out.commit();
}

bool sameExistingFile(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    if (stat(a.c_str(), &first) != 0 || stat(b.c_str(), &second) != 0) return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace halvard
