/*
 * Maps a signed envelope's file into an EnvelopeMap by walking BER headers from offset 0. top()
 * checks the ContentInfo, signedData() takes the SignedData's children by position, and each
 * signer info goes through signerTree(), which maps it and then its counter-signers depth first
 * from a stack. Every element on an insertion path is appended to map_.elements with its parent's
 * index, so records and splices can climb to the root. Counter-signatures are found by
 * counterSignatureValues over the top-level signer's unsigned attributes, held in memory for that
 * signer's whole subtree.
 */
#include "envelope/envelope_map.h"

#include <openssl/cms.h>

#include <cstring>
#include <utility>

#include "envelope/stream_content.h"

namespace halvard::envelope {
namespace {

using stream::BerChildren;
using stream::BerHeader;
using stream::BerResult;
using stream::kClassContext;
using stream::kClassUniversal;
using stream::kTagOctetString;
using stream::kTagOid;
using stream::kTagSequence;
using stream::StreamFile;

// Universal SET tag number; digestAlgorithms and signerInfos are recognised by it.
constexpr uint32_t kTagSet = 17;
// 1.2.840.113549.1.7.2 and 1.2.840.113549.1.9.6.
constexpr unsigned char kSignedDataOid[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02};
constexpr unsigned char kCounterSignatureOid[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x06};
// An OID or a signer identifier is far smaller; anything larger is read
// no further.
constexpr uint64_t kMaxSmallElement = uint64_t{1} << 20;
// A top-level signer's unsigned attributes are read into memory once, as
// the walk holds them, to be read by the walk's own rules; larger ones are
// left unread and marked.
constexpr uint64_t kMaxUnsignedAttributes = uint64_t{64} << 20;

// Reads the bytes [from, to) into *out. A reversed range, or one over kMaxSmallElement (1 MiB), is
// refused. For example, from 10 and to 19 reads 9 bytes.
bool readRange(StreamFile& file, uint64_t from, uint64_t to, std::string* out) {
    if (to < from || to - from > kMaxSmallElement) return false;
    out->resize(static_cast<size_t>(to - from));
    // An empty range succeeds without any read from the file.
    return out->empty() || file.read(from, &(*out)[0], out->size());
}

// The children of one element, remembering why they stopped: a parent
// is over only once its end (or end-of-contents) was met.
class Cursor {
public:
    // The parent header and limit go straight to BerChildren, which yields the parent's children
    // in order.
    Cursor(StreamFile& file, const BerHeader& parent, uint64_t limit) : children_(file, parent, limit) {}

    // Once done_ or failed_ is set, every later call returns false without reading again.
    bool next(BerHeader* child) {
        if (done_ || failed_) return false;
        // BerChildren reports the parent's end through done_ and an error through its result.
        // Either one stops the walk, but only an error sets failed_.
        failed_ = children_.next(child, &done_) != BerResult::ok;
        return !done_ && !failed_;
    }
    // True when nothing more follows; end() is then just past the parent.
    bool over() {
        BerHeader child;
        // One more child found here means the caller stopped before the parent's end. That counts
        // as failure, so over() is true only when the end was really reached.
        if (!done_ && next(&child)) failed_ = true;
        return done_ && !failed_;
    }
    uint64_t childLimit() const { return children_.childLimit(); }
    // Every caller below skips to the end of each child before asking for the next one.
    void skipTo(uint64_t offset) { children_.skipTo(offset); }
    uint64_t end() const { return children_.end(); }

private:
    BerChildren children_;
    // done_ means the parent's end was met. failed_ means a read failed or over() found an
    // unexpected child.
    bool done_ = false;
    bool failed_ = false;
};

// A signer info met but not yet mapped: the walk takes them depth first.
struct Pending {
    // The signer info SEQUENCE's header.
    BerHeader header;
    // The limit its fields' Cursor is built with.
    uint64_t limit = 0;
    // Index in map_.elements of what holds it: the signerInfos SET, or a countersignature
    // attribute's values SET.
    int parentElement = -1;
    // The record this signer counter-signs, or -1 for a top-level signer.
    int parentRecord = -1;
    // Which of the parent's countersignature attributes it came from, as counterSignatureValues
    // numbered it.
    int attribute = -1;
};

// Fills map_ in place during a single top() call. A failed call can leave map_ partly filled.
class Mapper {
public:
    // counterSigners decides whether unsigned attributes are searched for counter-signers.
    // capacity caps top-level and counter-signer records together.
    Mapper(StreamFile& file, bool counterSigners, int capacity, EnvelopeMap* map)
        : file_(file), counterSigners_(counterSigners), capacity_(capacity), map_(*map) {}

    // ContentInfo { signedData, [0] EXPLICIT SignedData }.
    bool top() {
        BerHeader header;
        // The outer SEQUENCE must start at offset 0 and stay within the file.
        if (stream::readBerHeader(file_, 0, file_.size(), &header) != BerResult::ok ||
            !header.is(kClassUniversal, kTagSequence, true))
            return false;
        // The ContentInfo gets no parent: it is the root that every path climbs to.
        const int self = open(header, -1);
        Cursor children(file_, header, file_.size());
        BerHeader child;
        std::string type;
        // The content type must be exactly the SignedData OID. Any other type, a missing OID or
        // one over 1 MiB stops the map.
        if (!next(children, &child) || !child.is(kClassUniversal, kTagOid, false) ||
            !readRange(file_, child.contentOffset(), child.end(), &type) || type.size() != sizeof kSignedDataOid ||
            memcmp(type.data(), kSignedDataOid, sizeof kSignedDataOid) != 0)
            return false;
        children.skipTo(child.end());
        if (!next(children, &child) || !child.is(kClassContext, 0, true)) return false;
        // The [0] wrapper is an element of its own, so its length can be rewritten when the
        // SignedData inside it grows.
        const int tagged = open(child, self);
        Cursor inside(file_, child, children.childLimit());
        BerHeader sequence;
        if (!next(inside, &sequence) || !sequence.is(kClassUniversal, kTagSequence, true)) return false;
        uint64_t end = 0;
        // end receives where the SignedData stops, and nothing may follow it inside [0].
        if (!signedData(sequence, inside.childLimit(), tagged, &end)) return false;
        inside.skipTo(end);
        if (!over(inside, tagged)) return false;
        // over(inside, tagged) has just set the [0]'s end, even for an indefinite [0]. The
        // ContentInfo's cursor resumes there and must then be at its own end.
        children.skipTo(map_.elements[static_cast<size_t>(tagged)].end);
        return over(children, self);
    }

private:
    // Appends header under parent and returns the new index. A definite element's end comes from
    // its header; an indefinite one holds 0 until over() or a caller sets it.
    int open(const BerHeader& header, int parent) {
        MappedElement element;
        element.header = header;
        element.end = header.indefinite ? 0 : header.end();
        element.parent = parent;
        map_.elements.push_back(element);
        return static_cast<int>(map_.elements.size()) - 1;
    }

    bool next(Cursor& children, BerHeader* child) { return children.next(child); }

    // True when the parent holds nothing more; sets its end.
    bool over(Cursor& children, int element) {
        if (!children.over()) return false;
        // For an indefinite parent this is the first point where its end, past the
        // end-of-contents, becomes known.
        map_.elements[static_cast<size_t>(element)].end = children.end();
        return true;
    }

    // The children of element, each stepped over, fill it exactly.
    bool childrenReadWhole(const BerHeader& element, uint64_t limit) {
        Cursor children(file_, element, limit);
        BerHeader child;
        while (next(children, &child))
            if (!skip(children, child)) return false;
        // A stray child or a read failure makes this false, and the caller stores that as whole.
        return children.over();
    }

    bool skip(Cursor& children, const BerHeader& child) {
        uint64_t end = 0;
        // elementEnd finds where the child stops, with no size cap, and the cursor resumes there.
        // It fails when the child cannot be read to its end.
        if (stream::elementEnd(file_, child, children.childLimit(), UINT64_MAX, &end) != BerResult::ok) return false;
        children.skipTo(end);
        return true;
    }

    // SignedData { version, digestAlgorithms, encapContentInfo,
    // [0] certificates OPTIONAL, [1] crls OPTIONAL, signerInfos }.
    bool signedData(const BerHeader& header, uint64_t limit, int parent, uint64_t* end) {
        // map_.signedData is set as soon as the element opens, even if the rest fails.
        const int self = open(header, parent);
        map_.signedData = self;
        Cursor children(file_, header, limit);
        BerHeader child;
        // Children are recognised by position and tag. Index 1 must be the digestAlgorithms SET
        // and index 2 the encapContentInfo SEQUENCE. After those, the first SET is signerInfos,
        // and a [0] before it is the certificates, taken once. The version, [1] crls and anything
        // else are stepped over.
        for (int index = 0; next(children, &child); ++index) {
            bool walked = false;
            if (index == 1 && child.is(kClassUniversal, kTagSet, true)) {
                walked = digestAlgorithms(children, child, self);
            } else if (index == 2 && child.is(kClassUniversal, kTagSequence, true)) {
                walked = encapsulatedContent(children, child, self);
            } else if (index > 2 && map_.signerInfos < 0 && child.is(kClassUniversal, kTagSet, true)) {
                walked = signerInfos(children, child, self);
            } else if (index > 2 && map_.signerInfos < 0 && map_.certificates < 0 && child.is(kClassContext, 0, true)) {
                map_.certificates = open(child, self);
                // Certificates whose children do not read whole are still mapped. whole=false then
                // makes pathReadsWhole refuse any insertion into them.
                const bool whole = childrenReadWhole(child, children.childLimit());
                walked = skip(children, child);
                // The end is taken from the outer cursor after skip, so an indefinite [0] gets one
                // too.
                map_.elements[static_cast<size_t>(map_.certificates)].end = children.end();
                map_.elements[static_cast<size_t>(map_.certificates)].whole = whole;
            } else {
                walked = skip(children, child);
            }
            if (!walked) return false;
        }
        if (!over(children, self)) return false;
        *end = map_.elements[static_cast<size_t>(self)].end;
        // All three required parts must have been met. For example, a SET at index 1 that is not
        // digestAlgorithms-shaped leaves digestAlgorithms at -1, and the map fails.
        return map_.digestAlgorithms >= 0 && map_.encapsulatedContent >= 0 && map_.signerInfos >= 0;
    }

    // Keeps each AlgorithmIdentifier's OID contents in order. An entry that is not a SEQUENCE
    // starting with an OID, or whose OID exceeds 1 MiB, adds no OID but does not fail.
    bool digestAlgorithms(Cursor& parent, const BerHeader& header, int parentElement) {
        const int self = open(header, parentElement);
        map_.digestAlgorithms = self;
        Cursor children(file_, header, parent.childLimit());
        BerHeader algorithm;
        while (next(children, &algorithm)) {
            // parts is used only to read the first child of each algorithm.
            Cursor parts(file_, algorithm, children.childLimit());
            BerHeader oid;
            std::string value;
            if (algorithm.is(kClassUniversal, kTagSequence, true) && next(parts, &oid) &&
                oid.is(kClassUniversal, kTagOid, false) && readRange(file_, oid.contentOffset(), oid.end(), &value))
                map_.digestOids.push_back(value);
            if (!skip(children, algorithm)) return false;
        }
        if (!over(children, self)) return false;
        // Leaves the SignedData cursor just past the set, so its next next() reads the following
        // child.
        parent.skipTo(map_.elements[static_cast<size_t>(self)].end);
        return true;
    }

    // encapContentInfo { eContentType, [0] EXPLICIT OCTET STRING OPTIONAL }.
    bool encapsulatedContent(Cursor& parent, const BerHeader& header, int parentElement) {
        const int self = open(header, parentElement);
        map_.encapsulatedContent = self;
        Cursor children(file_, header, parent.childLimit());
        BerHeader type;
        // The eContentType is required, and its contents are kept in map_.contentType.
        if (!next(children, &type) || !type.is(kClassUniversal, kTagOid, false) ||
            !readRange(file_, type.contentOffset(), type.end(), &map_.contentType))
            return false;
        children.skipTo(type.end());
        BerHeader tagged;
        // A child after the type must be [0]. When there is none, the content is detached and
        // attached stays false.
        if (next(children, &tagged)) {
            if (!tagged.is(kClassContext, 0, true)) return false;
            Cursor inside(file_, tagged, children.childLimit());
            BerHeader octets;
            // Only tag class and number are checked, so an OCTET STRING in primitive or
            // constructed form is accepted.
            if (next(inside, &octets) && octets.tagClass == kClassUniversal && octets.tag == kTagOctetString) {
                uint64_t octetCount = 0;
                map_.contentOctets = octets;
                map_.contentLimit = inside.childLimit();
                // scanContent walks the string from its header to find contentEnd. The octet count
                // it returns is not kept.
                if (stream::scanContent(file_, octets.offset, map_.contentLimit, &map_.contentEnd, &octetCount) !=
                    BerResult::ok)
                    return false;
                map_.attached = true;
                inside.skipTo(map_.contentEnd);
                // Nothing may follow the OCTET STRING inside [0].
                if (!inside.over()) return false;
                children.skipTo(inside.end());
            } else if (!skip(children, tagged)) {
                return false;
            }
        }
        if (!over(children, self)) return false;
        parent.skipTo(map_.elements[static_cast<size_t>(self)].end);
        return true;
    }

    bool signerInfos(Cursor& parent, const BerHeader& header, int parentElement) {
        const int self = open(header, parentElement);
        map_.signerInfos = self;
        Cursor children(file_, header, parent.childLimit());
        BerHeader info;
        while (next(children, &info)) {
            // Every member of signerInfos must be a SEQUENCE.
            if (!info.is(kClassUniversal, kTagSequence, true)) return false;
            // Once capacity records exist, the remaining signer infos are still stepped over, so
            // the set's end is found, but they get no record.
            if (full()) {
                if (!skip(children, info)) return false;
                continue;
            }
            Pending top;
            top.header = info;
            top.limit = children.childLimit();
            top.parentElement = self;
            uint64_t end = 0;
            // A top-level signer that cannot be mapped fails the whole map, unlike a
            // counter-signer.
            if (!signerTree(top, &end)) return false;
            children.skipTo(end);
        }
        if (!over(children, self)) return false;
        parent.skipTo(map_.elements[static_cast<size_t>(self)].end);
        return true;
    }

    bool full() const { return static_cast<int>(map_.records.size()) >= capacity_; }

    // A top-level signer and, depth first, its counter-signers: the walk's
    // order. *end: just past the top-level signer info.
    bool signerTree(const Pending& top, uint64_t* end) {
        std::vector<Pending> children;
        if (!signerInfo(top, &children)) return false;
        *end = map_.elements[static_cast<size_t>(map_.records.back().signerInfo)].end;
        // Children are stacked in reverse so the first one pops first, which gives preorder. For
        // example, children A and B, with A having A1, come out as A, A1, B.
        std::vector<Pending> stack(children.rbegin(), children.rend());
        // The loop stops at capacity, and the counter-signers still stacked get no record.
        while (!stack.empty() && !full()) {
            const Pending pending = stack.back();
            stack.pop_back();
            children.clear();
            // A counter-signer the walk cannot read gets no record there
            // either; what the walk decodes and this map does not is caught
            // by matchesWalk.
            if (!signerInfo(pending, &children)) continue;
            stack.insert(stack.end(), children.rbegin(), children.rend());
        }
        return true;
    }

    // SignerInfo { version, sid, digestAlgorithm, [0] signedAttrs OPTIONAL,
    // signatureAlgorithm, signature, [1] unsignedAttrs OPTIONAL }. True for
    // a usable one, which gets a record; its countersignature values go to
    // *children.
    bool signerInfo(const Pending& pending, std::vector<Pending>* children) {
        MappedSigner signer;
        signer.parent = pending.parentRecord;
        signer.attribute = pending.attribute;
        // The element opens before the fields are checked, so a signer rejected below still leaves
        // an element with no record pointing to it.
        signer.signerInfo = open(pending.header, pending.parentElement);
        Cursor fields(file_, pending.header, pending.limit);
        BerHeader field;
        bool haveSignature = false, haveIdentifier = false;
        // Fields are taken by position: index 1 is the sid, the first universal OCTET STRING after
        // index 1 is the signature, and a [1] after index 2 is the unsigned attributes.
        for (int index = 0; next(fields, &field); ++index) {
            if (signer.unsignedAttributes >= 0) return false;  // nothing may follow them
            if (index == 1) {
                if (!identifier(fields, field, &signer.identifier)) return false;
                haveIdentifier = true;
            }
            if (index > 1 && field.tagClass == kClassUniversal && field.tag == kTagOctetString && !haveSignature) {
                signer.signature = field;
                signer.signatureLimit = fields.childLimit();
                haveSignature = true;
            }
            if (index > 2 && field.is(kClassContext, 1, true))
                signer.unsignedAttributes = open(field, signer.signerInfo);
            if (!skip(fields, field)) return false;
            // The [1]'s end is taken from the cursor after skipping, which covers the indefinite
            // form too.
            if (signer.unsignedAttributes >= 0)
                map_.elements[static_cast<size_t>(signer.unsignedAttributes)].end = fields.end();
        }
        // A record needs both a sid and a signature, and the fields must end exactly where the
        // SEQUENCE does.
        if (!over(fields, signer.signerInfo) || !haveSignature || !haveIdentifier) return false;
        // The record's index is its position in the walk's order.
        const int record = static_cast<int>(map_.records.size());
        map_.records.push_back(signer);
        if (counterSigners_ && signer.unsignedAttributes >= 0)
            counterSignatures(signer.unsignedAttributes, pending.parentRecord < 0, record, children);
        return true;
    }

    // The signer identifier's children as written: the key identifier's
    // octets, or the issuer name and serial number elements.
    bool identifier(Cursor& fields, const BerHeader& sid, std::string* out) {
        // A primitive [0] is the key identifier, and its contents octets are kept, up to 1 MiB.
        if (sid.is(kClassContext, 0, false)) return readRange(file_, sid.contentOffset(), sid.end(), out);
        if (!sid.is(kClassUniversal, kTagSequence, true)) return false;
        // Otherwise the sid is the issuer and serial SEQUENCE. Each child is appended whole, tag
        // and length included, so the bytes compare equal to the DER that identifierOf builds.
        Cursor parts(file_, sid, fields.childLimit());
        BerHeader part;
        std::string bytes;
        while (next(parts, &part)) {
            uint64_t end = 0;
            // Each part is capped at 1 MiB, and a read or size failure rejects the signer.
            if (stream::elementEnd(file_, part, parts.childLimit(), kMaxSmallElement, &end) != BerResult::ok ||
                !readRange(file_, part.offset, end, &bytes))
                return false;
            out->append(bytes);
            parts.skipTo(end);
        }
        return parts.over();
    }

    // The first value of each countersignature attribute, when it is a
    // SEQUENCE, in attribute order, found as the walk finds them: by
    // counterSignatureValues over the bytes of the attributes. A top-level
    // signer's are read from the file; its counter-signers' lie within them.
    void counterSignatures(int attributesElement, bool topLevel, int record, std::vector<Pending>* children) {
        const MappedElement attributes = map_.elements[static_cast<size_t>(attributesElement)];
        // The element stays marked not whole until counterSignatureValues reports, so every early
        // return below leaves it that way.
        map_.elements[static_cast<size_t>(attributesElement)].whole = false;
        const uint64_t from = attributes.header.offset;
        if (attributes.end < from) return;
        if (topLevel) {
            // The cache is cleared before the size check and the read. If the attributes exceed 64
            // MiB or cannot be read, the check below then finds no bytes for this signer or its
            // counter-signers.
            attributeBytes_.clear();
            attributeBase_ = from;
            if (attributes.end - from > kMaxUnsignedAttributes) return;
            attributeBytes_.resize(static_cast<size_t>(attributes.end - from));
            if (!file_.read(from, &attributeBytes_[0], attributeBytes_.size())) return;
        }
        // A counter-signer's attributes must lie inside the bytes cached for its top-level signer,
        // or no children are found.
        if (from < attributeBase_ || attributes.end - attributeBase_ > attributeBytes_.size()) return;
        const auto* base = reinterpret_cast<const unsigned char*>(attributeBytes_.data());
        // With attributeBase_ at 1000 and attributes at 1200 spanning 50 bytes, the range starts
        // 200 bytes into the cache and is 50 bytes long.
        const ByteRange range{base + (from - attributeBase_), static_cast<size_t>(attributes.end - from)};
        bool whole = false;
        const std::vector<CounterSignatureValue> values = counterSignatureValues(range, &whole);
        map_.elements[static_cast<size_t>(attributesElement)].whole = whole;
        // Turns a pointer into the cache back into a file offset.
        const auto offsetOf = [&](const ByteRange& bytes) {
            return attributeBase_ + static_cast<uint64_t>(bytes.data - base);
        };
        for (const CounterSignatureValue& value : values) {
            BerHeader attribute, set, first;
            const uint64_t attributeAt = offsetOf(value.attributeElement), setAt = offsetOf(value.values);
            const uint64_t attributeEnd = attributeAt + value.attributeElement.size;
            const uint64_t setEnd = setAt + value.values.size;
            // The attribute SEQUENCE, its values SET and the first value are each read again as
            // headers from the file, so they join map_.elements with parent links. Their ends and
            // whole flags come from counterSignatureValues.
            if (stream::readBerHeader(file_, attributeAt, attributes.contentEnd(), &attribute) != BerResult::ok) return;
            const int attributeElement = open(attribute, attributesElement);
            map_.elements[static_cast<size_t>(attributeElement)].end = attributeEnd;
            map_.elements[static_cast<size_t>(attributeElement)].whole = value.whole;
            if (stream::readBerHeader(file_, setAt, attributeEnd, &set) != BerResult::ok) return;
            const int valuesElement = open(set, attributeElement);
            map_.elements[static_cast<size_t>(valuesElement)].end = setEnd;
            map_.elements[static_cast<size_t>(valuesElement)].whole = value.whole;
            const uint64_t setContentEnd = map_.elements[static_cast<size_t>(valuesElement)].contentEnd();
            // The first value becomes a pending counter-signer, bounded by the SET's content end,
            // whose record will point back at this one. Any failure keeps the children already
            // pushed.
            if (stream::readBerHeader(file_, offsetOf(value.value), setContentEnd, &first) != BerResult::ok) return;
            Pending child;
            child.header = first;
            child.limit = setContentEnd;
            child.parentElement = valuesElement;
            child.parentRecord = record;
            child.attribute = value.attribute;
            children->push_back(child);
        }
    }

    StreamFile& file_;
    bool counterSigners_;
    int capacity_;
    EnvelopeMap& map_;
    // The unsigned attributes of the top-level signer being mapped, and
    // their offset in the file.
    std::string attributeBytes_;
    // The file offset of attributeBytes_[0].
    uint64_t attributeBase_ = 0;
};

// The identifier bytes of a decoded signer, as matchesWalk compares them
// (a key identifier may be empty).
bool identifierOf(SignerRef signer, std::string* bytes) {
    const ASN1_OCTET_STRING* keyId = nullptr;
    const X509_NAME* issuer = nullptr;
    const ASN1_INTEGER* serial = nullptr;
    // A CMS signer may name itself by key identifier or by issuer and serial. For a PKCS#7 signer
    // only issuer and serial are taken.
    if (signer.cms != nullptr) {
        ASN1_OCTET_STRING* id = nullptr;
        X509_NAME* name = nullptr;
        ASN1_INTEGER* number = nullptr;
        if (CMS_SignerInfo_get0_signer_id(signer.cms, &id, &name, &number) != 1) return false;
        keyId = id;
        issuer = name;
        serial = number;
    } else if (signer.pkcs7 != nullptr && signer.pkcs7->issuer_and_serial != nullptr) {
        issuer = signer.pkcs7->issuer_and_serial->issuer;
        serial = signer.pkcs7->issuer_and_serial->serial;
    }
    // A key identifier gives its contents octets, as identifier() keeps them for a [0] sid.
    if (keyId != nullptr) {
        bytes->assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(keyId)),
                      static_cast<size_t>(ASN1_STRING_length(keyId)));
        return true;
    }
    if (issuer == nullptr || serial == nullptr) return false;
    bytes->clear();
    // The first pass appends the DER of the issuer name and the second the serial INTEGER.
    // Together they match identifier()'s concatenation of the sid SEQUENCE's children.
    for (int pass = 0; pass < 2; ++pass) {
        unsigned char* der = nullptr;
        const int length = pass == 0 ? i2d_X509_NAME(issuer, &der) : i2d_ASN1_INTEGER(serial, &der);
        if (length <= 0) return false;
        bytes->append(reinterpret_cast<const char*>(der), static_cast<size_t>(length));
        OPENSSL_free(der);
    }
    return true;
}

}  // namespace

bool mapEnvelope(StreamFile& file, bool counterSigners, int capacity, EnvelopeMap* map) {
    *map = EnvelopeMap();
    Mapper mapper(file, counterSigners, capacity, map);
    // The call also fails when the StreamFile recorded a failure during the walk.
    return mapper.top() && !file.failed();
}

bool pathReadsWhole(const EnvelopeMap& map, int element) {
    // Climbs parent links from element to the root, and every element on the way must be whole. An
    // index out of range anywhere gives false.
    for (int at = element; at >= 0; at = map.elements[static_cast<size_t>(at)].parent) {
        if (static_cast<size_t>(at) >= map.elements.size() || !map.elements[static_cast<size_t>(at)].whole)
            return false;
    }
    // For element -1 the loop does not run, and this returns false.
    return element >= 0;
}

bool matchesWalk(const EnvelopeMap& map, const std::vector<SignerRef>& signers) {
    // Record i must name signer i, so order matters as well as count.
    if (map.records.size() != signers.size()) return false;
    for (size_t i = 0; i < signers.size(); ++i) {
        std::string decoded;
        if (!identifierOf(signers[i], &decoded) || decoded != map.records[i].identifier) return false;
    }
    return true;
}

bool signatureOctets(StreamFile& file, const MappedSigner& signer, std::string* octets) {
    octets->clear();
    // ContentWalker yields the string's pieces one after another, and they are joined into one
    // buffer.
    stream::ContentWalker walker(file, signer.signature.offset, signer.signatureLimit);
    for (;;) {
        stream::ContentPiece piece;
        bool done = false;
        if (walker.next(&piece, &done) != BerResult::ok) return false;
        if (done) return true;
        // The total is capped at 1 MiB. The subtraction cannot underflow, because octets never
        // grows past that cap.
        if (piece.length > kMaxSmallElement - octets->size()) return false;
        const size_t at = octets->size();
        octets->resize(at + static_cast<size_t>(piece.length));
        if (!file.read(piece.offset, &(*octets)[at], static_cast<size_t>(piece.length))) return false;
    }
}

}  // namespace halvard::envelope
