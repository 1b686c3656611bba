// BER element headers read from a file at 64-bit offsets. The rules are the
// crypto library's own decoder rules (high tag numbers, long-form lengths
// with leading zeros, indefinite lengths only for constructed elements, a
// definite length never past the enclosing element), so that an envelope the
// streaming reader accepts is one the crypto library's decoder accepts too.
#pragma once

#include <cstdint>

#include "envelope/stream_file.h"

namespace halvard {
namespace stream {

enum class BerResult { ok, malformed, readError, tooLarge };

constexpr unsigned char kClassUniversal = 0x00;
constexpr unsigned char kClassContext = 0x80;
constexpr uint32_t kTagOctetString = 4;
constexpr uint32_t kTagOid = 6;
constexpr uint32_t kTagSequence = 16;

struct BerHeader {
    uint64_t offset = 0;  // first byte of the tag
    uint32_t headerLength = 0;
    unsigned char tagClass = 0;
    bool constructed = false;
    uint32_t tag = 0;
    bool indefinite = false;
    uint64_t length = 0;  // definite form only

    uint64_t contentOffset() const { return offset + headerLength; }
    uint64_t end() const { return contentOffset() + length; }
    bool is(unsigned char cls, uint32_t number, bool cons) const {
        return tagClass == cls && tag == number && constructed == cons;
    }
};

// The header at offset of an element that must lie before limit.
BerResult readBerHeader(StreamFile& file, uint64_t offset, uint64_t limit, BerHeader* header);

// True when the two bytes at offset (before limit) are an end-of-contents.
BerResult atEndOfContents(StreamFile& file, uint64_t offset, uint64_t limit, bool* eoc);

// The offset just past the element whose header is given; indefinite
// elements are walked to their end-of-contents, giving up (tooLarge) once
// the element spans more than maxSpan bytes.
BerResult elementEnd(StreamFile& file, const BerHeader& header, uint64_t limit, uint64_t maxSpan, uint64_t* end);

// The children of one constructed element, one at a time, with the decoder's
// rules: a definite element is filled exactly, an indefinite one ends with
// its end-of-contents before the enclosing limit, and an end-of-contents
// inside a definite element is an error.
class BerChildren {
public:
    BerChildren(StreamFile& file, const BerHeader& parent, uint64_t limit)
        : file_(file),
          indefinite_(parent.indefinite),
          end_(parent.indefinite ? limit : parent.end()),
          position_(parent.contentOffset()) {}

    // The next child, or *over once the parent has ended (end() is then
    // just past it).
    BerResult next(BerHeader* child, bool* over) {
        *over = false;
        if (position_ >= end_) {
            if (indefinite_) return BerResult::malformed;
            *over = true;
            return BerResult::ok;
        }
        bool eoc = false;
        BerResult result = atEndOfContents(file_, position_, end_, &eoc);
        if (result != BerResult::ok) return result;
        if (eoc) {
            if (!indefinite_) return BerResult::malformed;
            position_ += 2;
            *over = true;
            return BerResult::ok;
        }
        return readBerHeader(file_, position_, end_, child);
    }
    // Limit for a child: its own end when definite, else this one's limit.
    uint64_t childLimit() const { return end_; }
    void skipTo(uint64_t offset) { position_ = offset; }
    uint64_t end() const { return position_; }

private:
    StreamFile& file_;
    bool indefinite_;
    uint64_t end_;
    uint64_t position_;
};

}  // namespace stream
}  // namespace halvard
