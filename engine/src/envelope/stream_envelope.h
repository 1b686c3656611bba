// The streaming reader of DER and BER envelopes. It walks the envelope in the
// file, copies everything but the signed content into a small skeleton (the
// content's OCTET STRING replaced by an empty one) that the crypto library
// decodes as usual, and leaves the content octets in the file, to be streamed
// through the digests and to the extraction path. Memory is bounded by the
// certificates and signer infos, whatever the size of the content.
//
// The skeleton is decoded as CMS first, which reads every form other suites
// write (signers named by key identifier, OCSP entries among the revocation
// data, attribute certificates, any content type carried as an OCTET
// STRING); the PKCS#7 decoder reads it when CMS refuses it (content carried
// PKCS#7-style as a structure of its own), or besides CMS for the callers
// that need the PKCS#7 structure.
#pragma once

#include <openssl/bio.h>
#include <openssl/cms.h>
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
    malformed,  // not a BER envelope the walk accepts
    refused,    // walked as BER, but neither decoder accepts it
    readError,
    tooLarge,  // more than the bound outside the content
};

// Which decoders meet the skeleton.
enum class Decoding {
    cmsFirst,   // CMS; PKCS#7 only when CMS refuses
    bothKinds,  // CMS, and PKCS#7 too (either may refuse, not both)
};

class StreamEnvelope {
public:
    // The envelope as decoded; when hasStreamedContent(), its content is an
    // empty placeholder and dataStream() yields the real octets. cms() is
    // NULL when CMS refused the skeleton, pkcs7() when the PKCS#7 decoder
    // refused it or was not asked.
    CMS_ContentInfo* cms() const { return cms_.get(); }
    PKCS7* pkcs7() const { return pkcs7_.get(); }
    bool hasStreamedContent() const { return streamed_; }
    uint64_t contentLength() const { return contentLength_; }
    // The file (or decoded text) the envelope was read from.
    const std::shared_ptr<StreamFile>& file() const { return file_; }
    // The size of what the crypto library decoded (the bytes themselves are
    // released once decoded).
    uint64_t skeletonSize() const { return skeletonSize_; }

    // The envelope's content stream (CMS_dataInit or PKCS7_dataInit, from
    // the decoding cms() or else pkcs7() gives: a digest BIO for each of
    // its digest algorithms) over a fresh source of the content octets;
    // nullptr when the crypto library cannot set it up.
    BioPtr dataStream() const;

    // The PKCS#7 decoding in memory, the content read into its place, for
    // the callers that rewrite an envelope whole. nullptr without a PKCS#7
    // decoding, on a read error or for a content larger than one string of
    // the crypto library holds.
    PKCS7Ptr takeWhole();

private:
    friend LoadStatus loadStreamEnvelope(std::shared_ptr<StreamFile> file, StreamEnvelope* out, Decoding decoding,
                                         uint64_t maxSkeleton);

    std::shared_ptr<StreamFile> file_;
    uint64_t skeletonSize_ = 0;
    CmsPtr cms_;
    PKCS7Ptr pkcs7_;
    bool streamed_ = false;
    uint64_t contentOffset_ = 0;
    uint64_t contentLimit_ = 0;
    uint64_t contentEnd_ = 0;
    uint64_t contentLength_ = 0;
};

// maxSkeleton: the bound of everything but the content (tests lower it).
LoadStatus loadStreamEnvelope(std::shared_ptr<StreamFile> file, StreamEnvelope* out,
                              Decoding decoding = Decoding::cmsFirst, uint64_t maxSkeleton = kMaxSkeleton);

}  // namespace stream
}  // namespace halvard
