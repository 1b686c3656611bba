/*
 * Loads a signed envelope without bringing its content into memory. Walk copies the file into a
 * skeleton string: the ContentInfo, [0], SignedData and contentInfo wrappers are rewritten with
 * indefinite lengths, and the embedded content OCTET STRING is replaced by an empty placeholder
 * while its position and size are recorded. Every other element is copied byte for byte. The
 * skeleton is decoded with the CMS and/or PKCS#7 decoders. dataStream then feeds the real content
 * from the file through a source BIO, and takeWhole reads it into the placeholder when the whole
 * structure is needed.
 */
#include "envelope/stream_envelope.h"

#include <climits>
#include <cstring>

#include "envelope/stream_ber.h"
#include "envelope/stream_content.h"

namespace halvard {
namespace stream {
namespace {

// 1.2.840.113549.1.7.x: signed data is 2.
constexpr unsigned char kPkcs7Arc[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07};
// The final arc byte that identifies signed data under the PKCS#7 arc.
constexpr unsigned char kSignedData = 2;

// Where the decoder looks for the content, with the placeholder that takes
// its place: [0] { OCTET STRING, empty }.
constexpr unsigned char kPlaceholder[] = {0xA0, 0x80, 0x04, 0x00, 0x00, 0x00};

// malformed, and any result not listed, become LoadStatus::malformed.
LoadStatus statusOf(BerResult result) {
    switch (result) {
        case BerResult::ok:
            return LoadStatus::ok;
        case BerResult::readError:
            return LoadStatus::readError;
        case BerResult::tooLarge:
            return LoadStatus::tooLarge;
        case BerResult::malformed:
            break;
    }
    return LoadStatus::malformed;
}

// Builds the skeleton in *out and never lets it grow past max total bytes.
class SkeletonWriter {
public:
    SkeletonWriter(StreamFile& file, std::string* out, uint64_t max) : file_(file), out_(*out), max_(max) {}

    BerResult bytes(const unsigned char* data, size_t size) {
        // Every append goes through here, so out_.size() never exceeds max_ and the subtraction
        // cannot wrap. For example, with max 1000 and 990 bytes written, a 20-byte append is
        // refused as tooLarge.
        if (size > max_ - out_.size()) return BerResult::tooLarge;
        out_.append(reinterpret_cast<const char*>(data), size);
        return BerResult::ok;
    }

    // The element whole, as it stands in the file; returns its end.
    BerResult element(const BerHeader& header, uint64_t limit, uint64_t* end) {
        // The room left is passed as the span limit, so an element too big for the skeleton is
        // refused while its end is being found, before anything is copied.
        BerResult result = elementEnd(file_, header, limit, max_ - out_.size(), end);
        if (result != BerResult::ok) return result;
        return copy(header.offset, *end);
    }

    // A re-encoded wrapper: same tag, indefinite length, closed by close().
    BerResult open(const BerHeader& header) {
        // Eight bytes hold the lead byte, up to five base-128 digits of a 32-bit tag number, and
        // the length byte.
        unsigned char tag[8];
        size_t size = 0;
        // The constructed bit is always set, because an indefinite length is only allowed on
        // constructed elements.
        const unsigned char lead = header.tagClass | 0x20;
        // Numbers below 31 fit the low five bits. Larger ones use 0x1F followed by base-128
        // digits, most significant first, with 0x80 set on all but the last. For example, 200
        // becomes 0x81 0x48.
        if (header.tag < 31) {
            tag[size++] = static_cast<unsigned char>(lead | header.tag);
        } else {
            tag[size++] = static_cast<unsigned char>(lead | 0x1F);
            unsigned char digits[5];
            size_t count = 0;
            uint32_t number = header.tag;
            do {
                digits[count++] = number & 0x7F;
                number >>= 7;
            } while (number != 0);
            while (count > 1) tag[size++] = static_cast<unsigned char>(digits[--count] | 0x80);
            tag[size++] = digits[0];
        }
        // 0x80 is the indefinite length. close() writes the matching end-of-contents.
        tag[size++] = 0x80;
        return bytes(tag, size);
    }
    BerResult close() {
        static const unsigned char eoc[] = {0x00, 0x00};
        return bytes(eoc, sizeof eoc);
    }

private:
    // The bytes are copied in 64 KiB blocks. A short read with no error means the file shrank,
    // which is treated as malformed.
    BerResult copy(uint64_t from, uint64_t to) {
        unsigned char block[65536];
        while (from < to) {
            size_t take = sizeof block;
            if (to - from < take) take = static_cast<size_t>(to - from);
            if (!file_.read(from, block, take)) {
                return file_.failed() ? BerResult::readError : BerResult::malformed;
            }
            BerResult result = bytes(block, take);
            if (result != BerResult::ok) return result;
            from += take;
        }
        return BerResult::ok;
    }

    StreamFile& file_;
    std::string& out_;
    uint64_t max_;
};

// offset is the OCTET STRING's header; limit is the end of what holds it; end is just past the
// string; octets is its content length. found is set only once the content has been replaced by
// the placeholder.
struct ContentSpot {
    bool found = false;
    uint64_t offset = 0;
    uint64_t limit = 0;
    uint64_t end = 0;
    uint64_t octets = 0;
};

class Walk {
public:
    Walk(StreamFile& file, std::string* skeleton, uint64_t maxSkeleton)
        : file_(file), out_(file, skeleton, maxSkeleton) {}

    const ContentSpot& content() const { return content_; }

    // ContentInfo { signedData, [0] SignedData }: only this shape is taken
    // apart; anything else is copied whole and left to the decoder.
    BerResult top(const BerHeader& header, uint64_t limit) {
        BerHeader type;
        // Anything other than ContentInfo with the signed-data type goes into the skeleton
        // unchanged.
        if (!firstChildIsOid(header, limit, kSignedData, &type)) {
            uint64_t end = 0;
            return out_.element(header, limit, &end);
        }
        uint64_t topEnd = 0;
        return wrapper(header, limit, &topEnd,
                       [this](size_t index, const BerHeader& child, uint64_t childLimit, uint64_t* end, bool* done) {
                           *done = false;
                           // Child 0 is the type OID and child 1 the [0] that holds the
                           // SignedData.
                           if (index == 1 && child.is(kClassContext, 0, true)) {
                               *done = true;
                               return explicitSignedData(child, childLimit, end);
                           }
                           return BerResult::ok;
                       });
    }

private:
    // Writes header as an indefinite wrapper and walks its children: each is
    // offered to take (which may rewrite it and set *done) or copied whole.
    template <class Take>
    BerResult wrapper(const BerHeader& header, uint64_t limit, uint64_t* wrapperEnd, Take take) {
        // The header is re-encoded with an indefinite length because the rewritten children change
        // size, so the original definite length would no longer hold.
        BerResult result = out_.open(header);
        if (result != BerResult::ok) return result;
        BerChildren children(file_, header, limit);
        for (size_t index = 0;; ++index) {
            BerHeader child;
            bool over = false;
            result = children.next(&child, &over);
            if (result != BerResult::ok) return result;
            if (over) break;
            uint64_t end = 0;
            bool done = false;
            result = take(index, child, children.childLimit(), &end, &done);
            if (result != BerResult::ok) return result;
            // A child the take left alone is copied whole. Either way end tells where the next
            // sibling starts.
            if (!done) result = out_.element(child, children.childLimit(), &end);
            if (result != BerResult::ok) return result;
            children.skipTo(end);
        }
        *wrapperEnd = children.end();
        return out_.close();
    }

    // [0] EXPLICIT SignedData.
    BerResult explicitSignedData(const BerHeader& header, uint64_t limit, uint64_t* end) {
        return wrapper(
            header, limit, end,
            [this](size_t index, const BerHeader& child, uint64_t childLimit, uint64_t* childEnd, bool* done) {
                *done = false;
                // Only a constructed SEQUENCE as the first child of [0] is taken apart; any other
                // content is copied whole.
                if (index == 0 && child.is(kClassUniversal, kTagSequence, true)) {
                    *done = true;
                    return signedData(child, childLimit, childEnd);
                }
                return BerResult::ok;
            });
    }

    // SignedData { version, digestAlgorithms, contentInfo, ... }.
    BerResult signedData(const BerHeader& header, uint64_t limit, uint64_t* end) {
        return wrapper(
            header, limit, end,
            [this](size_t index, const BerHeader& child, uint64_t childLimit, uint64_t* childEnd, bool* done) {
                *done = false;
                // Child 0 is the version and child 1 the digestAlgorithms, so child 2 is the
                // encapsulated contentInfo.
                if (index == 2 && child.is(kClassUniversal, kTagSequence, true)) {
                    // contentInfo sets *done only when it rewrote the element. Otherwise the
                    // wrapper copies it whole.
                    return contentInfo(child, childLimit, childEnd, done);
                }
                return BerResult::ok;
            });
    }

    // contentInfo { type, [0] EXPLICIT OCTET STRING }: the one place where
    // the content is left in the file, whatever its type. Content carried
    // PKCS#7-style, as a structure of its own, is copied whole.
    BerResult contentInfo(const BerHeader& header, uint64_t limit, uint64_t* end, bool* done) {
        BerHeader type;
        // A contentInfo that does not start with an OID is left for the wrapper to copy unchanged.
        if (!firstChildIsOid(header, limit, 0, &type)) return BerResult::ok;
        BerChildren children(file_, header, limit);
        BerHeader child;
        bool over = false;
        BerResult result = children.next(&child, &over);  // the type again
        if (result != BerResult::ok || over) return result;
        // The type is a primitive, definite OID, so its end is its header's end().
        children.skipTo(child.end());
        result = children.next(&child, &over);
        if (result != BerResult::ok) return result;
        // Without a following [0] (detached content), there is nothing to stream and the element
        // is copied whole.
        if (over || !child.is(kClassContext, 0, true)) return BerResult::ok;
        const BerHeader tagged = child;
        BerChildren inside(file_, tagged, children.childLimit());
        BerHeader octets;
        result = inside.next(&octets, &over);
        if (result != BerResult::ok) return result;
        // Content that is not a universal OCTET STRING, primitive or constructed, stays in the
        // skeleton.
        if (over || octets.tagClass != kClassUniversal || octets.tag != kTagOctetString) return BerResult::ok;

        // From here the decoder reads an OCTET STRING: every fault in it is
        // the envelope's.
        ContentSpot spot;
        spot.offset = octets.offset;
        spot.limit = inside.childLimit();
        // The whole string is walked once here, so its end and octet count are known before the
        // skeleton is decoded.
        result = scanContent(file_, spot.offset, spot.limit, &spot.end, &spot.octets);
        if (result != BerResult::ok) return result;
        inside.skipTo(spot.end);
        BerHeader extra;
        result = inside.next(&extra, &over);
        if (result != BerResult::ok) return result;
        // Anything after the OCTET STRING inside [0] makes the envelope malformed.
        if (!over) return BerResult::malformed;  // [0] holds exactly one element
        // The outer walk resumes just past [0]. For an indefinite [0] this includes its
        // end-of-contents.
        children.skipTo(inside.end());
        spot.found = true;

        // The content type, the placeholder, then whatever else follows
        // (which the decoder refuses, as it would have).
        uint64_t typeEnd = 0;
        result = out_.open(header);
        // The type OID is copied as it stands, then the placeholder stands in for [0].
        if (result == BerResult::ok) result = out_.element(type, children.childLimit(), &typeEnd);
        if (result == BerResult::ok) result = out_.bytes(kPlaceholder, sizeof kPlaceholder);
        // result is checked at the top of the loop, so a failed copy of the last child is still
        // caught.
        for (;;) {
            if (result != BerResult::ok) return result;
            result = children.next(&child, &over);
            if (result != BerResult::ok) return result;
            if (over) break;
            uint64_t childEnd = 0;
            result = out_.element(child, children.childLimit(), &childEnd);
            children.skipTo(childEnd);
        }
        result = out_.close();
        if (result != BerResult::ok) return result;
        *end = children.end();
        *done = true;
        // The spot is recorded only after the rewritten contentInfo has been fully written.
        content_ = spot;
        return BerResult::ok;
    }

    // True when the first child of header is an OID of the PKCS#7 arc;
    // last == 0 accepts any OID at all.
    bool firstChildIsOid(const BerHeader& header, uint64_t limit, unsigned char last, BerHeader* oid) {
        BerChildren children(file_, header, limit);
        bool over = false;
        if (children.next(oid, &over) != BerResult::ok || over) return false;
        if (!oid->is(kClassUniversal, kTagOid, false)) return false;
        if (last == 0) return true;
        // The OID must be exactly the eight arc bytes plus one final byte. A failed read also
        // answers false.
        unsigned char value[sizeof kPkcs7Arc + 1];
        if (oid->length != sizeof value) return false;
        if (!file_.read(oid->contentOffset(), value, sizeof value)) return false;
        return memcmp(value, kPkcs7Arc, sizeof kPkcs7Arc) == 0 && value[sizeof kPkcs7Arc] == last;
    }

    StreamFile& file_;
    SkeletonWriter out_;
    ContentSpot content_;
};

}  // namespace

BioPtr StreamEnvelope::dataStream() const {
    // CMS sets up no stream for signed data without digest algorithms
    // (PKCS#7 gives the content alone): a signed data without signers has
    // its content read all the same.
    const bool noSigners = cms_ && sk_CMS_SignerInfo_num(CMS_get0_SignerInfos(cms_.get())) == 0;
    auto init = [this](BIO* source) {
        return cms_ ? CMS_dataInit(cms_.get(), source) : PKCS7_dataInit(pkcs7_.get(), source);
    };
    // Content that stayed in the skeleton is read from the decoded structure itself. When no chain
    // can be set up and there are no signers, a null BIO stands in, and it yields no data.
    if (!streamed_) {
        BIO* chain = init(nullptr);
        if (chain == nullptr && noSigners) chain = BIO_new(BIO_s_null());
        return BioPtr(chain);
    }
    // The source reads the octets from the file and checks they still end at the scanned end.
    BioPtr source = openContentBio(file_, contentOffset_, contentLimit_, contentEnd_);
    if (!source) return nullptr;
    // The chain owns the source only once it is made.
    BIO* chain = init(source.get());
    if (chain == nullptr && noSigners) return source;
    if (chain == nullptr) return nullptr;
    // The chain now holds the source, so the BioPtr must stop owning it. Releasing it earlier
    // would leak it when the chain could not be made.
    source.release();
    return BioPtr(chain);
}

PKCS7Ptr StreamEnvelope::takeWhole() {
    // An envelope whose content stayed in the skeleton is handed over as is. So is a PKCS#7
    // structure that is null, for example because only CMS decoded it.
    if (!pkcs7_ || !streamed_) return std::move(pkcs7_);
    // ASN1 string lengths are int, so larger content cannot be placed.
    if (contentLength_ > static_cast<uint64_t>(INT_MAX)) return nullptr;
    // The placeholder the skeleton put where the content was.
    PKCS7* inner = PKCS7_type_is_signed(pkcs7_.get()) ? pkcs7_->d.sign->contents : nullptr;
    ASN1_OCTET_STRING* place = nullptr;
    if (inner != nullptr && PKCS7_type_is_data(inner)) {
        place = inner->d.data;
    } else if (inner != nullptr && inner->d.other != nullptr && inner->d.other->type == V_ASN1_OCTET_STRING) {
        place = inner->d.other->value.octet_string;
    }
    if (place == nullptr) return nullptr;

    // The extra byte allocated below holds a terminating zero after the content.
    const size_t size = static_cast<size_t>(contentLength_);
    // Handed to the string as it is, so the content is in memory once.
    unsigned char* octets = static_cast<unsigned char*>(OPENSSL_malloc(size + 1));
    if (octets == nullptr) return nullptr;
    BioPtr source = openContentBio(file_, contentOffset_, contentLimit_, contentEnd_);
    size_t done = 0;
    while (source && done < size) {
        size_t want = size - done;
        // Each read is capped at 1 GiB so that its length fits an int.
        if (want > (1u << 30)) want = 1u << 30;
        const int got = BIO_read(source.get(), octets + done, static_cast<int>(want));
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    // The string must end exactly here.
    unsigned char probe = 0;
    // After exactly size octets the source must report end of data. An extra byte or a -1 failure
    // both refuse the content.
    if (!source || done != size || BIO_read(source.get(), &probe, 1) != 0) {
        OPENSSL_free(octets);
        return nullptr;
    }
    octets[size] = 0;
    // The string takes ownership of the buffer, so it must not be freed here.
    ASN1_STRING_set0(place, octets, static_cast<int>(size));
    // The content now lives in the structure, which is handed away.
    streamed_ = false;
    return std::move(pkcs7_);
}

LoadStatus loadStreamEnvelope(std::shared_ptr<StreamFile> file, StreamEnvelope* out, Decoding decoding,
                              uint64_t maxSkeleton) {
    // A missing file counts as a read error.
    if (!file) return LoadStatus::readError;
    BerHeader top;
    BerResult result = readBerHeader(*file, 0, file->size(), &top);
    if (result == BerResult::readError) return LoadStatus::readError;
    // Only a constructed universal SEQUENCE at offset 0 is treated as BER. Anything else is
    // notBer, not malformed.
    if (result != BerResult::ok || !top.is(kClassUniversal, kTagSequence, true)) return LoadStatus::notBer;

    StreamEnvelope envelope;
    std::string skeleton;
    Walk walk(*file, &skeleton, maxSkeleton);
    // The whole file is the limit of the top element.
    result = walk.top(top, file->size());
    if (result != BerResult::ok) return statusOf(result);

    const auto* bytes = reinterpret_cast<const unsigned char*>(skeleton.data());
    const long size = static_cast<long>(skeleton.size());
    const unsigned char* cursor = bytes;
    // CMS is tried first. PKCS#7 is also decoded when CMS refuses the skeleton or when both kinds
    // are asked for.
    envelope.cms_.reset(d2i_CMS_ContentInfo(nullptr, &cursor, size));
    if (!envelope.cms_ || decoding == Decoding::bothKinds) {
        cursor = bytes;
        envelope.pkcs7_.reset(d2i_PKCS7(nullptr, &cursor, size));
    }
    envelope.skeletonSize_ = skeleton.size();
    // The envelope is refused only when neither decoder accepts the skeleton.
    if (!envelope.cms_ && !envelope.pkcs7_) return LoadStatus::refused;

    const ContentSpot& spot = walk.content();
    // When no content was found, the content (if any) is already inside the skeleton and is read
    // from the decoded structure.
    envelope.streamed_ = spot.found;
    envelope.contentOffset_ = spot.offset;
    envelope.contentLimit_ = spot.limit;
    envelope.contentEnd_ = spot.end;
    envelope.contentLength_ = spot.octets;
    // *out is replaced only on success; every failure above leaves it untouched.
    envelope.file_ = std::move(file);
    *out = std::move(envelope);
    return LoadStatus::ok;
}

}  // namespace stream
}  // namespace halvard
