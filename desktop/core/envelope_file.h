// A downloaded update (the signed updater, a signed root database) is a DER
// PKCS#7 signed-data envelope with its content attached, and may be hundreds
// of megabytes: it is checked where it was written, never read whole into
// memory. The reader finds where the content lies in the file and gives the
// envelope without it (certificates and signer infos: small), so that
// OpenSSL checks the signature as for detached content, reading the content
// from the file in pieces.
//
// Other signing tools write BER (indefinite lengths, the content in a
// constructed OCTET STRING), which this reader does not take: such a file is
// read whole as before, when it is small enough (ReadSmallEnvelope).
#pragma once

#include <openssl/bio.h>
#include <openssl/pkcs7.h>

#include <cstdint>

#include "common/ossl.h"

namespace desktop {

struct EnvelopeFile {
    halvard::PKCS7Ptr detached;  // the envelope, its content left out
    uint64_t contentOffset = 0;  // the content's bytes in the file
    uint64_t contentLength = 0;
};

// The envelope in fd (size bytes): signed data whose content is data in one
// primitive OCTET STRING, definite lengths throughout (what DER writers
// give). False for anything else, a detached envelope among them.
bool ReadEnvelopeFile(int fd, uint64_t size, EnvelopeFile* envelope);

// A file not of that DER form is read whole into memory, as all of them were
// before: only up to this size, so a huge or hostile download is refused
// rather than held in memory, in several copies at once (bytes, decoded,
// content). Larger ones must be DER.
constexpr uint64_t kMaxWholeEnvelope = 64 * 1024 * 1024;

// The envelope in fd (size bytes) read whole and decoded as d2i_PKCS7 takes
// it (DER or BER); null when size is 0 or over kMaxWholeEnvelope, or when it
// cannot be read or decoded.
halvard::PKCS7Ptr ReadSmallEnvelope(int fd, uint64_t size);

// A read-only BIO over length bytes of fd from offset (fd stays the
// caller's and must outlive it).
halvard::BioPtr RangeBio(int fd, uint64_t offset, uint64_t length);

}  // namespace desktop
