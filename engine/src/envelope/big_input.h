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

class SigningInput {
public:
    SigningInput() = default;
    ~SigningInput();
    SigningInput(const SigningInput&) = delete;
    SigningInput& operator=(const SigningInput&) = delete;

    // Opens path for binary reading; false when it cannot be opened.
    bool open(const char* path);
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

// A buffer for an output stream: set before its first write, kept until it
// is closed. Large sequential writes then cost few system calls.
constexpr size_t kStreamBuffer = 1 << 20;

}  // namespace halvard::envelope
