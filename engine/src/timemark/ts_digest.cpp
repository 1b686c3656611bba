/*
 * Hashes a file, or a byte range of an open descriptor, with an EVP digest. Both entry points feed
 * digestFd, which reads at explicit offsets in blocks of up to one megabyte and finalises the
 * digest into the caller's buffer. tsDigestFile opens the path itself, hashes only a regular file,
 * and reads to whatever end the file has when reading stops.
 */
#include "timemark/ts_digest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "common/ossl.h"
#include "common/unique_fd.h"
#include "platform/posix/posix_file.h"

namespace halvard::timemark {
namespace {

// Large reads: documents may be gigabytes.
constexpr size_t kBlock = 1024 * 1024;
constexpr int64_t kToEnd = std::numeric_limits<int64_t>::max();

// end kToEnd: up to the end of the file, whatever its size is by then.
int digestFd(int fd, int64_t start, int64_t end, const EVP_MD* digest, unsigned char* out, unsigned int* outLength) {
    if (digest == nullptr || out == nullptr || outLength == nullptr) return -1;
    EvpMdCtxPtr ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), digest, nullptr) != 1) return -1;
    std::vector<unsigned char> block(kBlock);
    // A range whose start is at or past end reads nothing and yields the digest of no bytes.
    for (int64_t at = start; at < end;) {
        // Aligned reads after the first: unaligned ones are many times slower.
        const int64_t toBoundary = static_cast<int64_t>(kBlock) - at % static_cast<int64_t>(kBlock);
        const size_t want = static_cast<size_t>(std::min<int64_t>(end - at, toBoundary));
        const ssize_t n = platform::preadRetrying(fd, block.data(), want, static_cast<off_t>(at));
        // For a bounded range, end of file before end falls through to the next line and fails.
        if (n == 0 && end == kToEnd) break;
        if (n <= 0) return -1;
        if (EVP_DigestUpdate(ctx.get(), block.data(), static_cast<size_t>(n)) != 1) return -1;
        at += n;
    }
    return EVP_DigestFinal_ex(ctx.get(), out, outLength) == 1 ? 0 : -1;
}

}  // namespace

int tsDigestRange(int fd, int64_t start, int64_t end, const EVP_MD* digest, unsigned char* out,
                  unsigned int* outLength) {
    return digestFd(fd, start, end, digest, out, outLength);
}

int tsDigestFile(const char* path, const EVP_MD* digest, unsigned char* out, unsigned int* outLength) {
    if (path == nullptr) return -1;
    // O_NONBLOCK keeps the open from waiting on a FIFO or device, which the S_ISREG check then
    // rejects.
    UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.valid()) return -1;
    struct stat st {};
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return digestFd(fd.get(), 0, kToEnd, digest, out, outLength);
}

}  // namespace halvard::timemark
