#include "common/replace_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace halvard {
namespace {

// The temporary file: removed when the scope ends, unless it was renamed.
class TempFile {
public:
    explicit TempFile(const std::string& target) : path_(target + ".XXXXXX") {
        fd_ = mkostemp(path_.data(), O_CLOEXEC);
        if (fd_ < 0) path_.clear();
    }
    ~TempFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!path_.empty()) unlink(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    // The descriptor is gone either way once close was tried.
    void closed() { fd_ = -1; }
    void kept() { path_.clear(); }

private:
    std::string path_;
    int fd_ = -1;
};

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

}  // namespace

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
    TempFile temp(path);
    if (temp.fd() < 0) return false;
    if (!writeAll(temp.fd(), bytes.data(), bytes.size())) return false;
    if (replaceFileCalls().fsync(temp.fd()) != 0) return false;
    int closeResult = replaceFileCalls().close(temp.fd());
    temp.closed();
    if (closeResult != 0) return false;
    if (replaceFileCalls().rename(temp.path().c_str(), path.c_str()) != 0) return false;
    temp.kept();
    // The rename itself reaches the disk with the folder; the new file is
    // already in place, so a failure here changes nothing for the caller.
    syncFolderOf(path);
    return true;
}

}  // namespace halvard
