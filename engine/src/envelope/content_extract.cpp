// Content extraction through the envelope's digest streams.
#include "envelope/content_extract.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace halvard::envelope {
namespace {

bool sameAs(const struct stat& info, const FileIdentity& envelope) {
    return info.st_dev == envelope.device && info.st_ino == envelope.inode;
}

void writeAll(int fd, const unsigned char* data, size_t size) {
    while (size > 0) {
        const ssize_t done = write(fd, data, size);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return;
        data += done;
        size -= static_cast<size_t>(done);
    }
}

}  // namespace

UniqueFd openContentFile(const char* path, const FileIdentity& envelope, bool* sameFile) {
    *sameFile = false;
    if (path == nullptr) return UniqueFd();
    struct stat info {};
    // Checked before opening too: an envelope the caller may not write is
    // still never named as its own content.
    if (stat(path, &info) == 0 && sameAs(info, envelope)) {
        *sameFile = true;
        return UniqueFd();
    }
    // Emptied only once the open file is known not to be the envelope.
    UniqueFd fd(open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
    if (!fd.valid()) return fd;
    if (fstat(fd.get(), &info) != 0) return UniqueFd();
    if (sameAs(info, envelope)) {
        *sameFile = true;
        return UniqueFd();
    }
    // Not for a file that is empty already: ext4 flushes a file truncated
    // to zero when it is closed.
    if (S_ISREG(info.st_mode) && info.st_size > 0 && ftruncate(fd.get(), 0) != 0) return UniqueFd();
    return fd;
}

bool extractContent(BIO* stream, int out) {
    unsigned char block[4096];
    for (;;) {
        const int got = BIO_read(stream, block, sizeof block);
        if (got < 0) {
            ERR_clear_error();
            return false;
        }
        if (got == 0) return true;
        if (out >= 0) writeAll(out, block, static_cast<size_t>(got));
    }
}

}  // namespace halvard::envelope
