// Reads of an envelope file at 64-bit offsets through one window buffer, so
// that walking the headers of a BER envelope of any size costs a bounded
// amount of memory and few system calls. A read error is kept apart from the
// end of the file: a failing disk must never look like a short envelope.
// The decoded bytes of a text form (PEM, base64) are read the same way from
// memory, so that every form of an envelope meets one reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/unique_fd.h"
#include "platform/posix/file_id.h"

namespace halvard {
namespace stream {

class StreamFile {
public:
    // The file is opened read-only; nullptr when it cannot be opened or is
    // not a regular file.
    static std::unique_ptr<StreamFile> open(const std::string& path);
    // Bytes already in memory, read as a file of their size (no descriptor:
    // fd() is -1, id() all zero).
    static std::unique_ptr<StreamFile> fromBytes(std::vector<unsigned char> bytes);

    StreamFile(UniqueFd fd, uint64_t size, platform::FileId id = {});
    StreamFile(const StreamFile&) = delete;
    StreamFile& operator=(const StreamFile&) = delete;

    uint64_t size() const { return size_; }
    int fd() const { return fd_.get(); }
    // Which file this is, so that a caller can refuse to write over it.
    const platform::FileId& id() const { return id_; }

    // Exactly size bytes at offset; false past the end or on a read error
    // (failed() then tells them apart).
    bool read(uint64_t offset, void* out, size_t size);
    // Up to size bytes at offset, fewer only at the end of the file; 0 past
    // the end. A read error gives 0 and sets failed().
    size_t readSome(uint64_t offset, void* out, size_t size);

    bool failed() const { return failed_; }

private:
    bool fill(uint64_t offset);
    size_t readDirect(uint64_t offset, unsigned char* out, size_t size);

    UniqueFd fd_;
    uint64_t size_;
    platform::FileId id_;
    std::vector<unsigned char> window_;
    uint64_t windowStart_ = 0;
    size_t windowLength_ = 0;
    bool failed_ = false;
};

}  // namespace stream
}  // namespace halvard
