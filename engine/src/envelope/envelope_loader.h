// The envelope loader: one envelope from a file in any of the three forms
// envelopes travel in (DER/BER, PEM, bare base64), decoded as CMS or, when
// CMS refuses it, as PKCS#7 (stream_envelope.h). It serves the
// verification, the parallel and counter signing and the time-mark reader.
//
// The files come from anywhere: only regular files are read, and the base64
// form is decoded in memory under a cap (never through a temporary file).
// Every form meets the streaming reader (stream_envelope.h): a DER or BER
// file from the file, whose content stays there, so that envelopes of any
// size load in bounded memory; the decoded bytes of PEM and base64 from
// memory. One reader gives one verdict: an envelope reads or fails, with the
// same content and signers, whatever form it comes in.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>

#include <openssl/cms.h>
#include <openssl/pkcs7.h>

#include "common/ossl.h"
#include "platform/posix/file_id.h"

namespace halvard {
namespace stream {
class StreamEnvelope;
class StreamFile;
enum class Decoding;
}  // namespace stream

namespace envelope {

// A base64 text larger than this is not decoded (the other forms have no cap
// beyond what the crypto library's parsers accept).
inline constexpr size_t kBase64TextCap = size_t{256} << 20;

// Which file was read, so that a caller can refuse to write over it.
using FileIdentity = platform::FileId;

// An envelope as loaded by the streaming reader: the decoded structure
// holds an empty placeholder where the content is, and the content stream
// reads the octets from the file (or from the decoded text).
class LoadedEnvelope {
public:
    LoadedEnvelope();
    ~LoadedEnvelope();
    LoadedEnvelope(LoadedEnvelope&&) noexcept;
    LoadedEnvelope& operator=(LoadedEnvelope&&) noexcept;

    // The decodings: cms() whenever CMS reads the envelope; pkcs7() when
    // CMS refused it, or besides it for loadRewritableEnvelope (NULL when
    // the PKCS#7 decoder refuses a form only CMS reads).
    CMS_ContentInfo* cms() const;
    PKCS7* pkcs7() const;
    explicit operator bool() const { return cms() != nullptr || pkcs7() != nullptr; }

    // The content type's NID.
    int contentType() const;
    bool isSignedData() const { return contentType() == NID_pkcs7_signed; }
    // Signed data without its content.
    bool isDetached() const;
    // The X.509 certificates of signed data, in the envelope's order (other
    // certificate choices left out); NULL for anything else. They belong
    // to the envelope.
    STACK_OF(X509) * certificates() const;

    // The content stream of signed data: the envelope's content behind a
    // digest stream for every digest algorithm the envelope names. NULL when
    // the envelope is no signed data or names a digest the crypto library
    // does not know. A detached envelope gives an empty stream.
    BioPtr contentStream() const;

    // The bytes the envelope was read from: the file, or the decoded text
    // of a PEM or base64 file. NULL when nothing was read.
    std::shared_ptr<stream::StreamFile> source() const;

    // The PKCS#7 decoding in memory, content included (see pkcs7LoadFile).
    PKCS7Ptr takeWhole();

private:
    friend LoadedEnvelope loadEnvelopeAs(const char* path, FileIdentity* identity, stream::Decoding decoding);
    friend LoadedEnvelope loadBinaryEnvelope(const char* path, FileIdentity* identity);
    friend LoadedEnvelope loadEnvelopeBytes(const std::string& bytes);
    void keepCertificates();

    std::unique_ptr<stream::StreamEnvelope> streamed_;
    CertStackPtr certificates_;  // CMS hands out a copy of the list
};

// The envelope at path; empty when no form reads it (also for NULL, a
// missing file or anything but a regular file). A file that begins with
// 0x30 (a DER SEQUENCE; no PEM or base64 text does) is tried as DER first,
// so that a PEM block inside a DER envelope's content is never taken for
// the envelope, and a file whose BER walk succeeded but which neither
// decoder accepts is no text either; otherwise PEM, then base64, then DER.
// The error queue is left empty.
LoadedEnvelope loadEnvelope(const char* path, FileIdentity* identity = nullptr);

// The same, decoded by both decoders, for the callers that need the PKCS#7
// decoding (pkcs7LoadFile): pkcs7() is NULL for a form only CMS reads.
LoadedEnvelope loadRewritableEnvelope(const char* path, FileIdentity* identity = nullptr);

// The envelope at path read as DER or BER alone, by the same streaming
// reader: a PEM or base64 file is no envelope here (the older getters read
// binary files only). Any content type loads; empty as above.
LoadedEnvelope loadBinaryEnvelope(const char* path, FileIdentity* identity = nullptr);

// The PKCS#7 decoding wholly in memory (loadRewritableEnvelope, then
// takeWhole); NULL also for a form only CMS reads, and when its content is
// more than one string of the crypto library holds (2 GiB).
PKCS7Ptr pkcs7LoadFile(const char* path, FileIdentity* identity = nullptr);

// The envelope in bytes held in memory (a time-stamp token, a part of a
// larger file): the same forms in the same order, the same decoders and
// verdict as loadEnvelope; its content stream reads a copy of the bytes.
LoadedEnvelope loadEnvelopeBytes(const std::string& bytes);

}  // namespace envelope
}  // namespace halvard
