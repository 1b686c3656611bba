/*
 * Stages new content in a file beside its target under a random name, then renames it over the
 * target. Call create(), then writeAll() once (it writes, syncs and closes), then commit(). Until
 * commit succeeds, the destructor closes any open descriptor and unlinks the staged path.
 */
#include "common/staged_file.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <cerrno>

namespace halvard {
namespace {

constexpr int kNameAttempts = 16;

std::string randomSuffix() {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[8];
    if (RAND_bytes(random, sizeof random) != 1) return "";
    std::string suffix;
    // b % 36 maps each random byte to one letter or digit, giving an eight-character suffix.
    for (unsigned char b : random) suffix += kChars[b % 36];
    return suffix;
}

}  // namespace

StagedFile::~StagedFile() {
    fd_.reset();
    if (!path_.empty()) unlink(path_.c_str());
}

bool StagedFile::create(const std::string& target) {
    if (target.empty()) return false;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string suffix = randomSuffix();
        if (suffix.empty()) return false;
        const std::string path = target + "." + suffix + ".part";
        UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
        if (fd.valid()) {
            target_ = target;
            path_ = path;
            fd_ = std::move(fd);
            return true;
        }
        // Only a name clash (EEXIST) earns another random name; any other open failure ends
        // create().
        if (errno != EEXIST) return false;
    }
    return false;
}

bool StagedFile::writeAll(const std::string& bytes) {
    if (!fd_.valid()) return false;
    const char* data = bytes.data();
    size_t size = bytes.size();
    while (size > 0) {
        const ssize_t n = write(fd_.get(), data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    if (fsync(fd_.get()) != 0) return false;
    if (close(fd_.release()) != 0) return false;
    written_ = true;
    return true;
}

bool StagedFile::commit() {
    if (!written_ || rename(path_.c_str(), target_.c_str()) != 0) return false;
    // Clearing path_ stops the destructor from unlinking what is now the target.
    path_.clear();
    return true;
}

}  // namespace halvard
