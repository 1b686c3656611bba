// The streaming reader of DER and BER envelopes. It walks the envelope in the
// file, copies everything but the signed content into a small skeleton (the
// content's OCTET STRING replaced by an empty one) that the crypto library
// decodes as usual, and leaves the content octets in the file, to be streamed
// through the digests and to the extraction path. Memory is bounded by the
// certificates and signer infos, whatever the size of the content.
#pragma once

#include <openssl/bio.h>
#include <openssl/pkcs7.h>

#include <cstdint>
#include <memory>
#include <string>

#include "common/ossl.h"
#include "envelope/stream_file.h"

namespace halvard {
namespace stream {

// Everything of an envelope but its streamed content must fit in this: room
// for embedded CRLs of tens of megabytes, and the same bound as the base64
// form of an envelope (envelope_loader.h).
constexpr uint64_t kMaxSkeleton = uint64_t{256} << 20;

enum class LoadStatus {
    ok,
    notBer,     // not a BER element at all: another form may read it
    malformed,  // BER, but not an envelope the decoder accepts
    readError,
    tooLarge,   // more than the bound outside the content
};

class StreamEnvelope {
public:
    // The envelope as decoded; when hasStreamedContent(), its content is an
    // empty placeholder and contentBio() yields the real octets.
    PKCS7* pkcs7() const { return pkcs7_.get(); }
    bool hasStreamedContent() const { return streamed_; }
    uint64_t contentLength() const { return contentLength_; }
    // The size of what the crypto library decoded (the bytes themselves are
    // released once decoded).
    uint64_t skeletonSize() const { return skeletonSize_; }

    // The envelope's content stream (PKCS7_dataInit: a digest BIO for each
    // of its digest algorithms) over a fresh source of the content octets;
    // nullptr when the crypto library cannot set it up.
    BioPtr dataStream() const;

    // The whole envelope in memory, the content read into its place, for
    // the callers that rewrite an envelope whole. nullptr on a read error or
    // a content larger than one string of the crypto library holds.
    PKCS7Ptr takeWhole();

private:
    friend LoadStatus loadStreamEnvelope(std::shared_ptr<StreamFile> file, StreamEnvelope* out,
                                         uint64_t maxSkeleton);

    std::shared_ptr<StreamFile> file_;
    uint64_t skeletonSize_ = 0;
    PKCS7Ptr pkcs7_;
    bool streamed_ = false;
    uint64_t contentOffset_ = 0;
    uint64_t contentLimit_ = 0;
    uint64_t contentEnd_ = 0;
    uint64_t contentLength_ = 0;
};

// maxSkeleton: the bound of everything but the content (tests lower it).
LoadStatus loadStreamEnvelope(std::shared_ptr<StreamFile> file, StreamEnvelope* out,
                              uint64_t maxSkeleton = kMaxSkeleton);

}  // namespace stream
}  // namespace halvard
