#include "envelope/stream_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cstring>

#include "platform/posix/posix_file.h"

namespace halvard {
namespace stream {
namespace {

// Large enough that sequential reads of 4 KiB pieces cost one system call
// per 64 pieces, small enough to stay out of the memory figures.
constexpr size_t kWindowSize = 256 * 1024;
// A read at least this large goes straight to the caller's buffer.
constexpr size_t kDirectRead = 32 * 1024;
// What a window holds after a jump: a walk over the headers of large pieces
// needs a few bytes every so often, not the file in between. A short skip
// forward (the headers of small pieces) still fills a whole window.
constexpr size_t kJumpWindow = 4096;
constexpr uint64_t kShortSkip = 16 * 1024;

}  // namespace

std::unique_ptr<StreamFile> StreamFile::open(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return nullptr;
    struct stat info {};
    if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) return nullptr;
    return std::make_unique<StreamFile>(std::move(fd), static_cast<uint64_t>(info.st_size), platform::FileId::of(info));
}

std::unique_ptr<StreamFile> StreamFile::fromBytes(std::vector<unsigned char> bytes) {
    auto file = std::make_unique<StreamFile>(UniqueFd(), bytes.size());
    // The window holds the whole file, so no read ever goes to a descriptor.
    file->windowLength_ = bytes.size();
    file->window_ = std::move(bytes);
    return file;
}

StreamFile::StreamFile(UniqueFd fd, uint64_t size, platform::FileId id) : fd_(std::move(fd)), size_(size), id_(id) {}

size_t StreamFile::readDirect(uint64_t offset, unsigned char* out, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t got =
            platform::preadRetrying(fd_.get(), out + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            failed_ = true;
            return 0;
        }
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return done;
}

bool StreamFile::fill(uint64_t offset) {
    if (window_.empty()) window_.resize(kWindowSize);
    const uint64_t windowEnd = windowStart_ + windowLength_;
    const bool onward = windowLength_ > 0 && offset >= windowEnd && offset - windowEnd <= kShortSkip;
    windowStart_ = offset;
    windowLength_ = 0;
    size_t wanted = onward ? kWindowSize : kJumpWindow;
    if (size_ - offset < wanted) wanted = static_cast<size_t>(size_ - offset);
    windowLength_ = readDirect(offset, window_.data(), wanted);
    return !failed_ && windowLength_ > 0;
}

size_t StreamFile::readSome(uint64_t offset, void* out, size_t size) {
    if (failed_ || offset >= size_ || size == 0) return 0;
    if (size_ - offset < size) size = static_cast<size_t>(size_ - offset);
    auto* target = static_cast<unsigned char*>(out);
    size_t done = 0;
    while (done < size) {
        const uint64_t at = offset + done;
        assert(windowLength_ <= window_.size());
        if (at >= windowStart_ && at < windowStart_ + windowLength_) {
            const size_t skip = static_cast<size_t>(at - windowStart_);
            size_t take = windowLength_ - skip;
            if (take > size - done) take = size - done;
            memcpy(target + done, window_.data() + skip, take);
            done += take;
            continue;
        }
        // Large reads go straight to the caller: no second copy.
        if (size - done >= kDirectRead) {
            const size_t got = readDirect(at, target + done, size - done);
            if (failed_) return 0;
            done += got;
            break;
        }
        if (!fill(at)) break;
    }
    return failed_ ? 0 : done;
}

bool StreamFile::read(uint64_t offset, void* out, size_t size) { return readSome(offset, out, size) == size; }

}  // namespace stream
}  // namespace halvard
