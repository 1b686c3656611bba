// One level of a DER SEQUENCE at a time (see der_sequence.h).
#include "cert/der_sequence.h"

#include <climits>

namespace halvard::cert {

// The length must fit the long that d2i_ASN1_SEQUENCE_ANY takes; empty input is refused before
// decoding.
Asn1SequencePtr decodeSequence(const unsigned char* data, size_t length) {
    if (data == nullptr || length == 0 || length > LONG_MAX) return nullptr;
    const unsigned char* p = data;
    // p is advanced past the bytes the decoder used.
    Asn1SequencePtr seq(d2i_ASN1_SEQUENCE_ANY(nullptr, &p, static_cast<long>(length)));
    // With 10 bytes holding an 8-byte SEQUENCE, p stops at data + 8, not data + 10, so the result
    // is dropped.
    if (seq && p != data + length) seq.reset();
    return seq;
}

// An ASN1_TYPE of type SEQUENCE keeps its whole encoding, tag and length included, so it goes back
// through the byte decoder above with the same trailing-byte check.
Asn1SequencePtr decodeSequence(const ASN1_TYPE* element) {
    if (element == nullptr || element->type != V_ASN1_SEQUENCE || element->value.sequence == nullptr) return nullptr;
    const ASN1_STRING* encoding = element->value.sequence;
    return decodeSequence(ASN1_STRING_get0_data(encoding), static_cast<size_t>(ASN1_STRING_length(encoding)));
}

// Same as the SEQUENCE case, but decoded as a SET OF ANY; the length is used as the long the
// library returns, refusing zero or negative.
Asn1SequencePtr decodeSet(const ASN1_TYPE* element) {
    if (element == nullptr || element->type != V_ASN1_SET || element->value.set == nullptr) return nullptr;
    const ASN1_STRING* encoding = element->value.set;
    const unsigned char* data = ASN1_STRING_get0_data(encoding);
    long length = ASN1_STRING_length(encoding);
    if (data == nullptr || length <= 0) return nullptr;
    const unsigned char* p = data;
    Asn1SequencePtr set(d2i_ASN1_SET_ANY(nullptr, &p, length));
    if (set && p != data + length) set.reset();
    return set;
}

// A null sequence (a failed decode) counts as empty, so loops over it run zero times.
int elementCount(const ASN1_SEQUENCE_ANY* seq) { return seq != nullptr ? sk_ASN1_TYPE_num(seq) : 0; }

// Callers keep index within 0 .. elementCount - 1.
const ASN1_TYPE* elementAt(const ASN1_SEQUENCE_ANY* seq, int index) { return sk_ASN1_TYPE_value(seq, index); }

}  // namespace halvard::cert
