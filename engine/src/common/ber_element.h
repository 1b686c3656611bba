// BER elements of bytes already in memory, read in place: where an element
// starts, where its contents and its end are, and the elements inside a
// constructed one. Headers are read with the crypto library's own rules
// (ASN1_get_object), so that these walks agree with its decoder on what it
// accepted. For finding things in encodings the decoder has read, not for
// deciding whether hostile bytes are well-formed.
#pragma once

#include <cstdint>
#include <string>

namespace halvard::ber {

struct Element {
    const unsigned char* start = nullptr;
    const unsigned char* content = nullptr;
    const unsigned char* end = nullptr;  // past its end-of-contents when indefinite
    bool indefinite = false;
    int tag = 0;
    int tagClass = 0;
};

// The element at `at` (nothing read at or past limit); false when its header
// does not read. end is set for definite lengths only.
bool readHeader(const unsigned char* at, const unsigned char* limit, Element* element);

// The end of the element at `at`, or nullptr when it does not read.
const unsigned char* endOf(const unsigned char* at, const unsigned char* limit);

// The elements inside one constructed element, in order, each with its end.
class Inside {
public:
    Inside(const Element& parent, const unsigned char* limit);
    // False at the end of the parent, or when the next element does not read.
    bool next(Element* child);

private:
    const unsigned char* at_;
    const unsigned char* limit_;
    bool indefinite_;
};

// Appends length in DER's minimal definite form.
void appendDefiniteLength(std::string* out, uint64_t length);

}  // namespace halvard::ber
