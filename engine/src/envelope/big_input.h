// The file being signed, read through a large buffer with every read
// checked. The crypto library's streaming encoder takes a read error for the
// end of the file and goes on to sign what it got: a signature over less
// than the file is worse than none, so the signing exports ask readWhole()
// before they keep what they wrote.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <vector>

namespace halvard::envelope {

// A buffer for a stream: set before its first read or write, kept until it
// is closed. Large sequential reads and writes then cost few system calls.
constexpr size_t kStreamBuffer = 1 << 20;

class SigningInput {
public:
    SigningInput() = default;
    ~SigningInput();
    SigningInput(const SigningInput&) = delete;
    SigningInput& operator=(const SigningInput&) = delete;

    // Opens path for binary reading through a buffer of bufferSize bytes;
    // false when it cannot be opened.
    bool open(const char* path, size_t bufferSize = kStreamBuffer);
    FILE* stream() const { return stream_; }

    // True when the input was read to its end without an error and, for a
    // regular file, exactly as many bytes came as it held when opened.
    bool readWhole() const;

private:
    std::vector<char> buffer_;
    FILE* stream_ = nullptr;
    bool regular_ = false;
    off_t size_ = 0;
};

}  // namespace halvard::envelope
