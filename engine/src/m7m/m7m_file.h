// File access of the ".m7m" writer and reader: 64-bit offsets throughout
// (envelopes may pass 4 GiB), pattern searches in large blocks, and outputs
// that refuse to be one of the inputs and can be removed again on failure.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/unique_fd.h"
#include "platform/posix/file_id.h"

namespace halvard::m7m {

// Which file an open descriptor is, to tell whether two names are one file.
using FileId = platform::FileId;

// A file read both sequentially (lines of the MIME headers) and at offsets
// (part bounds, copies). A read error counts as the end of the file and is
// remembered, so that a damaged file is never taken for a short one.
class M7mInput {
public:
    M7mInput() = default;
    M7mInput(const M7mInput&) = delete;
    M7mInput& operator=(const M7mInput&) = delete;

    // Regular files only: searches and copies need a file with an end.
    bool open(const char* path);
    bool isOpen() const { return fd_.valid(); }
    const FileId& id() const { return id_; }
    int descriptor() const { return fd_.get(); }
    bool failed() const { return failed_; }

    // Sequential reading from the current position: the next byte, or -1.
    int get();
    int64_t tell() const { return position_; }
    void seek(int64_t position);

    // Bytes at an offset; fewer at the end of the file.
    std::string readAt(int64_t offset, size_t count);
    // One read into the caller's buffer: the byte count, 0 at the end, -1.
    ssize_t readBlock(int64_t offset, char* buffer, size_t count);
    // The offset of the first occurrence of pattern at or after from.
    std::optional<int64_t> find(int64_t from, std::string_view pattern);
    // Copies [start, end) into out through its write function; false when a
    // read falls short or a write fails.
    template <class Write>
    bool copyRange(int64_t start, int64_t end, Write&& write);

    // Large blocks keep searches and copies of big envelopes fast (reads of
    // 1 MiB run many times faster than reads of 64 KiB); header lines are
    // read ahead in small ones.
    static constexpr size_t kBlock = 1024 * 1024;
    static constexpr size_t kLineBlock = 4096;
    // Room in front of a search block for the bytes carried over; also the
    // longest pattern a search takes.
    static constexpr size_t kCarryRoom = 4096;

private:
    UniqueFd fd_;
    FileId id_;
    bool failed_ = false;
    int64_t position_ = 0;
    // Read-ahead of get(): bytes [bufferStart_, bufferStart_ + bufferSize_).
    std::string buffer_;
    int64_t bufferStart_ = 0;
    size_t bufferSize_ = 0;
};

// An output file. It is opened without truncation, so that a caller can first
// check it is none of its inputs; truncate() then empties it. remove() takes
// away what was written (after truncation the old bytes are gone anyway).
class M7mOutput {
public:
    M7mOutput() = default;
    M7mOutput(const M7mOutput&) = delete;
    M7mOutput& operator=(const M7mOutput&) = delete;
    ~M7mOutput();

    bool open(const char* path);
    const FileId& id() const { return id_; }
    bool truncate();
    // Sticky: after the first failure every later write fails too.
    bool write(const void* data, size_t size);
    bool write(std::string_view text) { return write(text.data(), text.size()); }
    // Closes and checks the close. False when anything failed.
    bool finish();
    // Removes the file when this call created it or truncated it, and only
    // when it is a regular file (never a device or a FIFO it wrote to).
    void discard();

private:
    UniqueFd fd_;
    std::string path_;
    FileId id_;
    bool created_ = false;
    bool regular_ = false;
    bool truncated_ = false;
    bool failed_ = false;
};

template <class Write>
bool M7mInput::copyRange(int64_t start, int64_t end, Write&& write) {
    std::string block(kBlock, '\0');
    for (int64_t at = start; at < end;) {
        // Aligned reads after the first (see find).
        const int64_t toBoundary = static_cast<int64_t>(kBlock) - at % static_cast<int64_t>(kBlock);
        const size_t want = static_cast<size_t>(std::min<int64_t>(end - at, toBoundary));
        const ssize_t got = readBlock(at, block.data(), want);
        if (got <= 0) return false;
        if (!write(block.data(), static_cast<size_t>(got))) return false;
        at += got;
    }
    return true;
}

}  // namespace halvard::m7m
