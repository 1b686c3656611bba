/*
 * Walks BER encodings in place, handing out pointers into the caller's buffer, so that buffer must
 * outlive every Element read from it. readHeader reads one tag-and-length header through
 * ASN1_get_object and leaves end unset for indefinite lengths. endOf finds where an element really
 * ends, stepping through nested indefinite-length elements until their end-of-contents markers.
 * Inside combines the two to visit the children of one constructed element in order.
 * appendDefiniteLength writes lengths the other way, for building DER.
 */
#include "common/ber_element.h"

#include <openssl/asn1.h>

#include <cassert>
#include <cstddef>

namespace halvard::ber {
namespace {

// End-of-contents is two zero bytes, and both must lie before limit.
bool atEndOfContents(const unsigned char* at, const unsigned char* limit) {
    return limit - at >= 2 && at[0] == 0 && at[1] == 0;
}

}  // namespace

bool readHeader(const unsigned char* at, const unsigned char* limit, Element* element) {
    const unsigned char* cursor = at;
    long length = 0;
    const int flags = ASN1_get_object(&cursor, &length, &element->tag, &element->tagClass, limit - at);
    // ASN1_get_object sets 0x80 in its result when the header does not read.
    if ((flags & 0x80) != 0) return false;
    element->start = at;
    element->content = cursor;
    // Indefinite length is reported as the constructed bit together with 1; a primitive element
    // cannot have it.
    element->indefinite = flags == (V_ASN1_CONSTRUCTED | 1);
    // end stays null here for indefinite lengths; endOf finds it.
    element->end = element->indefinite ? nullptr : cursor + length;
    return true;
}

// Walked with a counter of open indefinite elements, not recursion: nesting
// is unbounded in a hostile file.
const unsigned char* endOf(const unsigned char* at, const unsigned char* limit) {
    // For 30 80 04 01 41 00 00: open becomes 1, the definite 04 01 41 is skipped whole, then the
    // two zeros close it, so the end is start + 7.
    size_t open = 0;
    for (;;) {
        // End-of-contents counts only inside an open indefinite element.
        if (open > 0 && atEndOfContents(at, limit)) {
            at += 2;
            if (--open == 0) return at;
            continue;
        }
        Element element;
        if (!readHeader(at, limit, &element)) return nullptr;
        if (!element.indefinite) {
            // A definite element at the top level ends where its header says.
            if (open == 0) return element.end;
            at = element.end;
            continue;
        }
        ++open;
        // An indefinite element is entered, to find its children and its end-of-contents.
        at = element.content;
    }
}

// A definite parent bounds its children by its own end; an indefinite one has no known end yet, so
// the outer limit is used.
Inside::Inside(const Element& parent, const unsigned char* limit)
    : at_(parent.content), limit_(parent.indefinite ? limit : parent.end), indefinite_(parent.indefinite) {}

bool Inside::next(Element* child) {
    assert(at_ <= limit_);
    // The parent's end-of-contents marker stops iteration without being consumed.
    if (at_ >= limit_ || (indefinite_ && atEndOfContents(at_, limit_))) return false;
    if (!readHeader(at_, limit_, child)) return false;
    // Fills in the end readHeader left null for an indefinite child.
    child->end = endOf(at_, limit_);
    if (child->end == nullptr) return false;
    at_ = child->end;
    return true;
}

// 300 (0x012C) becomes 82 01 2C; below 128 a single byte suffices.
void appendDefiniteLength(std::string* out, uint64_t length) {
    if (length < 0x80) {
        out->push_back(static_cast<char>(length));
        return;
    }
    unsigned char digits[sizeof length];
    size_t count = 0;
    // Bytes are collected least significant first and emitted in reverse; count is at most 8.
    for (uint64_t rest = length; rest != 0; rest >>= 8) digits[count++] = static_cast<unsigned char>(rest & 0xFF);
    out->push_back(static_cast<char>(0x80 | count));
    while (count > 0) out->push_back(static_cast<char>(digits[--count]));
}

}  // namespace halvard::ber
