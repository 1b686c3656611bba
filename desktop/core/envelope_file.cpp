// The envelope of a download read from its file: a walk of the few headers
// around the content, bounded against hostile lengths.
#include "envelope_file.h"

#include <openssl/err.h>

#include <algorithm>
#include <string>

#include "platform/posix/posix_file.h"

namespace desktop {
namespace {

// Everything of an envelope but its content: certificates, signer infos.
constexpr uint64_t kMaxEnvelopeRest = 4 * 1024 * 1024;

// One BER/DER header read from the file: offsets are absolute file positions.
struct Header {
    unsigned char tag = 0;
    uint64_t start = 0;      // of the header
    uint64_t contentAt = 0;  // of the content
    uint64_t length = 0;     // of the content
    uint64_t end() const { return contentAt + length; }
};

// The header at offset, its content within limit.
bool headerAt(int fd, uint64_t offset, uint64_t limit, Header* h) {
    unsigned char bytes[10];
    if (limit < offset + 2 || !platform::preadAll(fd, bytes, 2, offset)) return false;
    // The high-tag-number form and an indefinite length (0x80) are refused: only single-byte tags
    // and definite lengths are taken.
    if ((bytes[0] & 0x1f) == 0x1f || bytes[1] == 0x80) return false;
    h->tag = bytes[0];
    h->start = offset;
    size_t headerSize = 2;
    if (bytes[1] < 0x80) {
        h->length = bytes[1];
    } else {
        // Long form: bytes 0x82 0x01 0x00 give count 2, length 256 and a four-byte header.
        const size_t count = bytes[1] & 0x7f;
        if (count > 8 || limit < offset + 2 + count || !platform::preadAll(fd, bytes + 2, count, offset + 2))
            return false;
        h->length = 0;
        for (size_t i = 0; i < count; ++i) {
            // A length with its top byte already set would lose bits on the next shift, so it is
            // refused.
            if (h->length >> 56) return false;
            h->length = (h->length << 8) | bytes[2 + i];
        }
        headerSize += count;
    }
    h->contentAt = offset + headerSize;
    // contentAt never exceeds limit here, so the subtraction cannot wrap; the content must end
    // within the parent.
    return h->length <= limit - h->contentAt;
}

bool append(int fd, uint64_t from, uint64_t to, std::string* out) {
    // Each piece and the running total are capped by kMaxEnvelopeRest; to < from is tested first
    // so to - from is never taken negative.
    if (to < from || to - from > kMaxEnvelopeRest || out->size() + (to - from) > kMaxEnvelopeRest) return false;
    const size_t at = out->size();
    out->resize(at + static_cast<size_t>(to - from));
    return platform::preadAll(fd, reinterpret_cast<unsigned char*>(&(*out)[at]), static_cast<size_t>(to - from), from);
}

std::string tlv(unsigned char tag, const std::string& content) {
    std::string out(1, static_cast<char>(tag));
    const size_t n = content.size();
    if (n < 0x80) {
        out.push_back(static_cast<char>(n));
    } else {
        std::string length;
        // Minimal big-endian length: 300 gives bytes 0x01 0x2C and header 0x82 0x01 0x2C.
        for (size_t v = n; v != 0; v >>= 8) length.insert(length.begin(), static_cast<char>(v & 0xff));
        out.push_back(static_cast<char>(0x80 | length.size()));
        out += length;
    }
    return out + content;
}

// The range BIO: reads only, from its own position within the range.
struct RangeState {
    int fd;
    // next is the file offset of the next read; end is one past the last byte.
    uint64_t next;
    uint64_t end;
};

int rangeRead(BIO* bio, char* out, int size) {
    auto* state = static_cast<RangeState*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    // Reaching end answers 0, which the BIO reader takes as end of data.
    if (state == nullptr || size <= 0 || state->next >= state->end) return 0;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(size), state->end - state->next));
    // pread leaves the descriptor's own position alone; a short read just advances next.
    const ssize_t got = platform::preadRetrying(state->fd, out, want, static_cast<off_t>(state->next));
    // Zero before end means the file became shorter than the range, so it counts as an error.
    if (got <= 0) return -1;
    state->next += static_cast<uint64_t>(got);
    return static_cast<int>(got);
}

// Only flush succeeds; every other control answers 0.
long rangeCtrl(BIO*, int cmd, long, void*) { return cmd == BIO_CTRL_FLUSH ? 1 : 0; }

int rangeDestroy(BIO* bio) {
    // The state is owned by the BIO and freed with it.
    delete static_cast<RangeState*>(BIO_get_data(bio));
    BIO_set_data(bio, nullptr);
    return 1;
}

BIO_METHOD* rangeMethod() {
    // Made once and shared by every RangeBio; null when BIO_meth_new fails.
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "file range");
        if (m != nullptr) {
            BIO_meth_set_read(m, rangeRead);
            BIO_meth_set_ctrl(m, rangeCtrl);
            BIO_meth_set_destroy(m, rangeDestroy);
        }
        return m;
    }();
    return method;
}

}  // namespace

bool ReadEnvelopeFile(int fd, uint64_t size, EnvelopeFile* envelope) {
    *envelope = EnvelopeFile{};
    Header outer, type, wrapper, signedData;
    // ContentInfo SEQUENCE, its type OID, the [0] wrapper, then the SignedData SEQUENCE, each
    // bounded by its parent.
    if (!headerAt(fd, 0, size, &outer) || outer.tag != 0x30) return false;
    if (!headerAt(fd, outer.contentAt, outer.end(), &type) || type.tag != 0x06) return false;
    if (!headerAt(fd, type.end(), outer.end(), &wrapper) || wrapper.tag != 0xa0) return false;
    if (!headerAt(fd, wrapper.contentAt, wrapper.end(), &signedData) || signedData.tag != 0x30) return false;

    // version, digest algorithms, then the content info
    Header version, digests, info, infoType, explicitContent, content;
    if (!headerAt(fd, signedData.contentAt, signedData.end(), &version) || version.tag != 0x02) return false;
    if (!headerAt(fd, version.end(), signedData.end(), &digests) || digests.tag != 0x31) return false;
    if (!headerAt(fd, digests.end(), signedData.end(), &info) || info.tag != 0x30) return false;
    if (!headerAt(fd, info.contentAt, info.end(), &infoType) || infoType.tag != 0x06) return false;
    // The [0] content must close the content info and the OCTET STRING must fill it exactly, so no
    // bytes after the content are dropped.
    if (!headerAt(fd, infoType.end(), info.end(), &explicitContent) || explicitContent.tag != 0xa0 ||
        explicitContent.end() != info.end())
        return false;
    if (!headerAt(fd, explicitContent.contentAt, explicitContent.end(), &content) || content.tag != 0x04 ||
        content.end() != explicitContent.end())
        return false;

    std::string body;
    std::string infoBody;
    // body gets SignedData's bytes before the content info (version, digests) and after it
    // (certificates, signer infos); infoBody gets only the content type OID.
    if (!append(fd, signedData.contentAt, info.start, &body) ||
        !append(fd, infoType.start, infoType.end(), &infoBody) || !append(fd, info.end(), signedData.end(), &body))
        return false;
    // The content info goes back where it was, without its content.
    const std::string head = body.substr(0, static_cast<size_t>(info.start - signedData.contentAt));
    const std::string rest = body.substr(head.size());
    std::string typeBytes;
    if (!append(fd, type.start, type.end(), &typeBytes)) return false;
    // SignedData rebuilt with its content info holding only the type, the detached form; every
    // length is recomputed because the pieces are shorter.
    const std::string der = tlv(0x30, typeBytes + tlv(0xa0, tlv(0x30, head + tlv(0x30, infoBody) + rest)));

    const unsigned char* cursor = reinterpret_cast<const unsigned char*>(der.data());
    halvard::PKCS7Ptr detached(d2i_PKCS7(nullptr, &cursor, static_cast<long>(der.size())));
    if (!detached || !PKCS7_type_is_signed(detached.get()) || !PKCS7_get_detached(detached.get()) ||
        !PKCS7_type_is_data(detached->d.sign->contents)) {
        // The error queue is cleared so a failed decode leaves nothing for later OpenSSL calls.
        ERR_clear_error();
        return false;
    }
    envelope->detached = std::move(detached);
    envelope->contentOffset = content.contentAt;
    envelope->contentLength = content.length;
    return true;
}

halvard::PKCS7Ptr ReadSmallEnvelope(int fd, uint64_t size) {
    // Size is checked before the buffer is allocated.
    if (size == 0 || size > kMaxWholeEnvelope) return nullptr;
    std::string bytes(static_cast<size_t>(size), '\0');
    if (!platform::preadAll(fd, reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), 0)) return nullptr;
    const unsigned char* cursor = reinterpret_cast<const unsigned char*>(bytes.data());
    halvard::PKCS7Ptr envelope(d2i_PKCS7(nullptr, &cursor, static_cast<long>(bytes.size())));
    if (!envelope) ERR_clear_error();
    return envelope;
}

halvard::BioPtr RangeBio(int fd, uint64_t offset, uint64_t length) {
    BIO_METHOD* method = rangeMethod();
    if (method == nullptr) return nullptr;
    halvard::BioPtr bio(BIO_new(method));
    if (!bio) return nullptr;
    // end = offset + length; rangeDestroy frees this state when the BIO is freed.
    BIO_set_data(bio.get(), new RangeState{fd, offset, offset + length});
    // Marks the BIO initialised so reads go through.
    BIO_set_init(bio.get(), 1);
    return bio;
}

}  // namespace desktop
