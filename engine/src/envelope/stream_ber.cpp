#include "envelope/stream_ber.h"

#include <cassert>
#include <climits>

namespace halvard {
namespace stream {
namespace {

// One tag byte, at most five high-tag bytes, one length byte and up to 127
// long-form length bytes (leading zeros are allowed).
constexpr size_t kMaxHeader = 1 + 5 + 1 + 127;

// The crypto library's object header rules, byte for byte: "max" counts the
// bytes left before the limit exactly as its decoder does.
bool parseHeader(const unsigned char* p, uint64_t omax, BerHeader* header) {
    if (omax == 0) return false;
    uint64_t max = omax;
    size_t at = 0;
    const unsigned char first = p[at];
    header->constructed = (first & 0x20) != 0;
    header->tagClass = first & 0xC0;
    if ((first & 0x1F) == 0x1F) {
        ++at;
        if (--max == 0) return false;
        uint64_t number = 0;
        while (p[at] & 0x80) {
            number = (number << 7) | (p[at++] & 0x7F);
            if (--max == 0) return false;
            if (number > (INT_MAX >> 7)) return false;
        }
        number = (number << 7) | (p[at++] & 0x7F);
        header->tag = static_cast<uint32_t>(number);
        if (--max == 0) return false;
    } else {
        header->tag = first & 0x1F;
        ++at;
        if (--max == 0) return false;
    }

    if (max-- < 1) return false;
    header->indefinite = false;
    header->length = 0;
    if (p[at] == 0x80) {
        header->indefinite = true;
        ++at;
    } else {
        unsigned count = p[at] & 0x7F;
        if (p[at++] & 0x80) {
            if (max < count) return false;
            while (count > 0 && p[at] == 0) {
                ++at;
                --count;
            }
            if (count > sizeof(long)) return false;
            uint64_t value = 0;
            while (count > 0) {
                value = (value << 8) | p[at++];
                --count;
            }
            if (value > static_cast<uint64_t>(LONG_MAX)) return false;
            header->length = value;
        } else {
            header->length = count;
        }
    }
    if (header->indefinite && !header->constructed) return false;
    assert(at <= kMaxHeader && at <= omax);
    header->headerLength = static_cast<uint32_t>(at);
    if (!header->indefinite && header->length > omax - at) return false;
    return true;
}

}  // namespace

BerResult readBerHeader(StreamFile& file, uint64_t offset, uint64_t limit, BerHeader* header) {
    if (offset >= limit) return BerResult::malformed;
    const uint64_t omax = limit - offset;
    unsigned char bytes[kMaxHeader] = {};
    const size_t wanted = omax < kMaxHeader ? static_cast<size_t>(omax) : kMaxHeader;
    const size_t got = file.readSome(offset, bytes, wanted);
    if (file.failed()) return BerResult::readError;
    // The limit never lies past the end of the file; fewer bytes means the
    // file shrank under us, which is no envelope either.
    if (got != wanted) return BerResult::malformed;
    header->offset = offset;
    assert(wanted > 0);
    return parseHeader(bytes, omax, header) ? BerResult::ok : BerResult::malformed;
}

BerResult atEndOfContents(StreamFile& file, uint64_t offset, uint64_t limit, bool* eoc) {
    *eoc = false;
    if (limit < offset || limit - offset < 2) return BerResult::ok;
    unsigned char bytes[2];
    if (!file.read(offset, bytes, 2)) return file.failed() ? BerResult::readError : BerResult::malformed;
    *eoc = bytes[0] == 0 && bytes[1] == 0;
    return BerResult::ok;
}

BerResult elementEnd(StreamFile& file, const BerHeader& header, uint64_t limit, uint64_t maxSpan, uint64_t* end) {
    if (!header.indefinite) {
        if (header.end() - header.offset > maxSpan) return BerResult::tooLarge;
        *end = header.end();
        return BerResult::ok;
    }
    // The decoder's own way of finding the end: count the indefinite
    // headers still open, skip every definite element whole.
    uint64_t open = 1;
    uint64_t at = header.contentOffset();
    while (at < limit) {
        if (at - header.offset > maxSpan) return BerResult::tooLarge;
        bool eoc = false;
        BerResult result = atEndOfContents(file, at, limit, &eoc);
        if (result != BerResult::ok) return result;
        if (eoc) {
            at += 2;
            if (--open == 0) {
                if (at - header.offset > maxSpan) return BerResult::tooLarge;
                *end = at;
                return BerResult::ok;
            }
            continue;
        }
        assert(open > 0);
        BerHeader inner;
        result = readBerHeader(file, at, limit, &inner);
        if (result != BerResult::ok) return result;
        if (inner.indefinite) {
            ++open;
            at = inner.contentOffset();
        } else {
            at = inner.end();
        }
    }
    return BerResult::malformed;
}

}  // namespace stream
}  // namespace halvard
