/*
 * Opens the input through a caller-sized full buffer, noting at open time whether it is a regular
 * file and its size, which readWhole compares with the final position.
 */
#include "envelope/big_input.h"

#include <sys/stat.h>

namespace halvard::envelope {

SigningInput::~SigningInput() {
    if (stream_ != nullptr) fclose(stream_);
}

bool SigningInput::open(const char* path, size_t bufferSize) {
    if (path == nullptr || stream_ != nullptr) return false;
    stream_ = fopen(path, "rbe");
    if (stream_ == nullptr) return false;
    buffer_.resize(bufferSize);
    if (setvbuf(stream_, buffer_.data(), _IOFBF, buffer_.size()) != 0) return false;
    struct stat info {};
    if (fstat(fileno(stream_), &info) != 0) return false;
    regular_ = S_ISREG(info.st_mode);
    size_ = info.st_size;
    return true;
}

bool SigningInput::readWhole() const {
    if (stream_ == nullptr || ferror(stream_) != 0 || feof(stream_) == 0) return false;
    // E.g. a regular file of 1000 bytes that shrank to 900 while being read ends at 900, so the
    // answer is false; a pipe only needs end of file without error.
    return !regular_ || ftello(stream_) == size_;
}

}  // namespace halvard::envelope
