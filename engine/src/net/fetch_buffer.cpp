// The growing reply buffer. It doubles as it grows, so a large download costs
// a handful of reallocations instead of one per chunk.
#include <unistd.h>

#include <cassert>
#include <cstdlib>
#include <cstring>

#include "net/fetch.h"
#include "platform/posix/posix_file.h"

namespace halvard::net {

bool FetchBuffer::append(const void* bytes, size_t count) {
    if (count == 0) return true;
    if (count > SIZE_MAX - size_) {
        clear();
        return false;
    }
    if (fd_ >= 0) {
        if (!platform::writeAll(fd_, bytes, count)) {
            clear();
            return false;
        }
        size_ += count;
        return true;
    }
    const size_t needed = size_ + count;
    if (needed > capacity_) {
        size_t grown = capacity_ < 16384 ? 16384 : capacity_;
        while (grown < needed) grown = grown > SIZE_MAX / 2 ? needed : grown * 2;
        void* larger = realloc(data_, grown);
        if (larger == nullptr) {
            clear();
            return false;
        }
        data_ = static_cast<unsigned char*>(larger);
        capacity_ = grown;
    }
    assert(capacity_ >= needed);
    memcpy(data_ + size_, bytes, count);
    size_ = needed;
    return true;
}

FetchBuffer::~FetchBuffer() { free(data_); }

void FetchBuffer::clear() {
    if (fd_ >= 0) {
        // Also after a write that failed half way; should the truncation fail,
        // the caller's file holds bytes that size() does not count.
        if (ftruncate(fd_, 0) != 0 || lseek(fd_, 0, SEEK_SET) != 0) size_ = 0;
    }
    free(data_);
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
}

unsigned char* FetchBuffer::release() {
    if (size_ == 0) {
        clear();
        return nullptr;
    }
    unsigned char* out = data_;
    if (capacity_ > size_) {
        void* fitted = realloc(data_, size_);
        if (fitted != nullptr) out = static_cast<unsigned char*>(fitted);
    }
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
    return out;
}

}  // namespace halvard::net
