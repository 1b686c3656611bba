// Content extraction through the envelope's digest streams.
#include "envelope/content_extract.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "envelope/hashed_copy.h"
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

namespace {

// Blocks of a megabyte: the content file is written in few large writes, and
// four of them keep the pass at a few MiB for any size.
constexpr size_t kExtractBlock = 1024 * 1024;
constexpr size_t kExtractBuffers = 4;

// The digest streams on top of the chain and the source under them: the
// chain the envelope's decoder makes. Anything else (a stream between
// them) leaves *source NULL.
std::vector<EVP_MD_CTX*> chainDigestContexts(BIO* stream, BIO** source) {
    std::vector<EVP_MD_CTX*> digests;
    BIO* at = stream;
    for (; at != nullptr && BIO_method_type(at) == BIO_TYPE_MD; at = BIO_next(at)) {
        EVP_MD_CTX* digest = nullptr;
        if (BIO_get_md_ctx(at, &digest) != 1 || digest == nullptr) {
            *source = nullptr;
            return {};
        }
        digests.push_back(digest);
    }
    *source = at != nullptr && BIO_next(at) == nullptr ? at : nullptr;
    return digests;
}

// Read, digests and write one after the other, through the whole chain.
bool extractInTurn(BIO* stream, int out, bool* written) {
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

}  // namespace

bool extractContent(BIO* stream, int out, bool* written) {
    *written = out >= 0;
    BIO* source = nullptr;
    const std::vector<EVP_MD_CTX*> digests = chainDigestContexts(stream, &source);
    if (source == nullptr) return extractInTurn(stream, out, written);

    // The source read in one thread, each block added to every digest
    // stream's context in another (what reading through the chain does) and
    // written here: the pass takes as long as the slowest of the three.
    bool readFailed = false;
    const HashedCopy::Reader read = [&](unsigned char* data, size_t size) {
        size_t done = 0;
        while (done < size && !readFailed) {
            const int got = BIO_read(source, data + done, static_cast<int>(size - done));
            if (got < 0) readFailed = true;
            if (got <= 0) break;
            done += static_cast<size_t>(got);
        }
        return done;
    };
    // After a failed write the rest is still read: the digests need it.
    const HashedCopy::Writer write = [&](const unsigned char* data, size_t size) {
        if (*written) *written = platform::writeAll(out, data, size);
        return true;
    };
    HashedCopy copy(kExtractBlock, kExtractBuffers);
    copy.readFirst(read);
    const bool copied = copy.empty() || copy.run(read, digests, write);
    if (!copied || readFailed) {
        ERR_clear_error();
        return false;
    }
    return true;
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
