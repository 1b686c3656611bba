/*
 * Both classes sit on POSIX descriptors. M7mInput takes only regular files; get() walks a small
 * read-ahead that seek() keeps or drops, readAt and find read at offsets, and every read goes
 * through readBlock, which records errors in failed_. M7mOutput opens without truncating, so
 * callers compare ids before truncate(), then write() and finish(); discard() unlinks only a
 * regular file it created or truncated.
 */
#include "m7m/m7m_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/posix/posix_file.h"

namespace halvard::m7m {

bool M7mInput::open(const char* path) {
    if (path == nullptr || *path == '\0') return false;
    // O_NONBLOCK: opening a FIFO must not hang; it is refused just below.
    UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.valid()) return false;
    struct stat st {};
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    id_ = FileId::of(st);
    fd_ = std::move(fd);
    failed_ = false;
    seek(0);
    return true;
}

ssize_t M7mInput::readBlock(int64_t offset, char* buffer, size_t count) {
    const ssize_t n = platform::preadRetrying(fd_.get(), buffer, count, static_cast<off_t>(offset));
    if (n < 0) failed_ = true;
    return n;
}

void M7mInput::seek(int64_t position) {
    position_ = position;
    // The read-ahead is kept when the position lies in it or just at its end, so a one-byte step
    // back after a read stays in memory; with bytes 4096 to 8191 held, seek(8191) keeps them and
    // seek(9000) drops them.
    if (position < bufferStart_ || position > bufferStart_ + static_cast<int64_t>(bufferSize_)) {
        bufferStart_ = position;
        bufferSize_ = 0;
    }
}

int M7mInput::get() {
    if (position_ >= bufferStart_ + static_cast<int64_t>(bufferSize_)) {
        if (buffer_.empty()) buffer_.resize(kLineBlock);
        const ssize_t n = readBlock(position_, buffer_.data(), buffer_.size());
        bufferStart_ = position_;
        bufferSize_ = n > 0 ? static_cast<size_t>(n) : 0;
        if (bufferSize_ == 0) return -1;
    }
    const unsigned char c = static_cast<unsigned char>(buffer_[static_cast<size_t>(position_ - bufferStart_)]);
    ++position_;
    return c;
}

std::string M7mInput::readAt(int64_t offset, size_t count) {
    std::string bytes(count, '\0');
    size_t have = 0;
    // pread may return fewer bytes than asked, so reads repeat until count, the end of the file or
    // an error; the string is then cut to what arrived.
    while (have < count) {
        const ssize_t n = readBlock(offset + static_cast<int64_t>(have), bytes.data() + have, count - have);
        if (n <= 0) break;
        have += static_cast<size_t>(n);
    }
    bytes.resize(have);
    return bytes;
}

std::optional<int64_t> M7mInput::find(int64_t from, std::string_view pattern) {
    if (pattern.empty() || pattern.size() > kCarryRoom) return std::nullopt;
    // Reads start at block-aligned file offsets after the first and land on
    // a page-aligned buffer (both many times faster); the last
    // pattern.size() - 1 bytes of each read are carried in front of the
    // next, so an occurrence across two reads is found whole.
    const size_t keep = pattern.size() - 1;
    // aligned_alloc needs a size that is a multiple of the alignment; 4096 plus 1 MiB is one, and
    // block, 4096 bytes in, keeps the page alignment.
    std::unique_ptr<char[], void (*)(void*)> area(static_cast<char*>(aligned_alloc(kCarryRoom, kCarryRoom + kBlock)),
                                                  free);
    if (!area) return std::nullopt;
    char* const block = area.get() + kCarryRoom;
    size_t held = 0;
    int64_t next = from;
    for (;;) {
        // With from = 1000 the first read asks for 1047576 bytes, so the next one starts at
        // 1048576.
        const size_t want = kBlock - static_cast<size_t>(next % static_cast<int64_t>(kBlock));
        const ssize_t n = readBlock(next, block, want);
        if (n <= 0) return std::nullopt;
        const char* begin = block - held;
        const size_t size = held + static_cast<size_t>(n);
        const void* hit = memmem(begin, size, pattern.data(), pattern.size());
        // begin holds the file's bytes from next - held on, so a hit's offset is that plus its
        // index in begin.
        if (hit != nullptr) return next - static_cast<int64_t>(held) + (static_cast<const char*>(hit) - begin);
        next += n;
        // For a 16-byte pattern the last 15 bytes are carried; fewer when less than that has been
        // read so far.
        held = std::min(keep, size);
        memmove(block - held, begin + size - held, held);
    }
}

M7mOutput::~M7mOutput() = default;

bool M7mOutput::open(const char* path) {
    if (path == nullptr || *path == '\0') return false;
    path_ = path;
    // O_EXCL tells a new file from an existing one: created_ is set only when this call made it,
    // and only then may a failed fstat remove it.
    UniqueFd fd(::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
    created_ = fd.valid();
    if (!fd.valid() && errno == EEXIST) fd.reset(::open(path, O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.valid()) return false;
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) {
        if (created_) unlink(path);
        return false;
    }
    id_ = FileId::of(st);
    regular_ = S_ISREG(st.st_mode);
    fd_ = std::move(fd);
    return true;
}

bool M7mOutput::truncate() {
    // An empty file is left alone: ext4 flushes a file truncated to zero
    // when it is closed.
    struct stat st {};
    if (regular_ && (fstat(fd_.get(), &st) != 0 || (st.st_size > 0 && ftruncate(fd_.get(), 0) != 0))) failed_ = true;
    // Set even when the file was already empty, so discard removes it as it would a truncated one.
    truncated_ = true;
    return !failed_;
}

bool M7mOutput::write(const void* data, size_t size) {
    if (!failed_ && !platform::writeAll(fd_.get(), data, size)) failed_ = true;
    return !failed_;
}

bool M7mOutput::finish() {
    if (!fd_.valid()) return false;
    // release hands the descriptor to close, so fd_ no longer holds it; an error reported by close
    // counts as a failure.
    if (::close(fd_.release()) != 0) failed_ = true;
    return !failed_;
}

void M7mOutput::discard() {
    fd_.reset();
    if ((created_ || truncated_) && regular_ && !path_.empty()) unlink(path_.c_str());
    created_ = truncated_ = false;
}

}  // namespace halvard::m7m
