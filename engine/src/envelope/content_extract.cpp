// Content extraction through the envelope's digest streams.
#include "envelope/content_extract.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/posix/file_id.h"
#include "platform/posix/posix_file.h"

namespace halvard::envelope {
namespace {

bool sameAs(const struct stat& info, const FileIdentity& envelope) { return platform::FileId::of(info) == envelope; }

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

bool extractContent(BIO* stream, int out, bool* written) {
    *written = out >= 0;
    // Large blocks: a content of gigabytes costs few reads and writes.
    std::vector<unsigned char> block(64 * 1024);
    for (;;) {
        const int got = BIO_read(stream, block.data(), static_cast<int>(block.size()));
        if (got < 0) {
            ERR_clear_error();
            return false;
        }
        if (got == 0) return true;
        // After a failed write the rest is still read: the digests need it.
        if (*written) *written = platform::writeAll(out, block.data(), static_cast<size_t>(got));
    }
}

void discardContentFile(const char* path, int out) {
    if (ftruncate(out, 0) != 0) return;
    struct stat opened {
    }, named{};
    // Only while the name still leads to the file written here.
    if (fstat(out, &opened) == 0 && stat(path, &named) == 0 &&
        platform::FileId::of(opened) == platform::FileId::of(named))
        unlink(path);
}

}  // namespace halvard::envelope
