// DER SEQUENCE reading for the extensions OpenSSL has no type for: one level
// at a time with d2i_ASN1_SEQUENCE_ANY, each element kept as ASN1_TYPE (a
// constructed element keeps its whole encoding, ready for the next level).
#pragma once

#include <openssl/asn1.h>

#include <cstddef>

#include "common/ossl.h"

namespace halvard::cert {

// Decodes bytes that must be exactly one SEQUENCE (trailing bytes refused).
// Null when malformed.
Asn1SequencePtr decodeSequence(const unsigned char* data, size_t length);
// Decodes a SEQUENCE element of an outer sequence; null when it is none.
Asn1SequencePtr decodeSequence(const ASN1_TYPE* element);
// Decodes a SET element (SET OF ANY); null when it is none.
Asn1SequencePtr decodeSet(const ASN1_TYPE* element);

int elementCount(const ASN1_SEQUENCE_ANY* seq);
const ASN1_TYPE* elementAt(const ASN1_SEQUENCE_ANY* seq, int index);

}  // namespace halvard::cert
