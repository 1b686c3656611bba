// Flattening of signers and counter-signers, depth first.
//
// Counter-signatures nest without bound in a hostile file, so the walk keeps
// its own stack (bounded by the capacity) instead of recursing, and decodes
// no counter-signer with what lies beneath it: its children are found as
// ranges of its encoding.
#include "envelope/signer_walk.h"

#include <openssl/err.h>
#include <openssl/x509.h>

#include <cstring>
#include <string>
#include <utility>

#include "common/ber_element.h"

namespace halvard::envelope {
namespace {

// 1.2.840.113549.1.9.6, the countersignature attribute type.
constexpr unsigned char kCounterSignatureOid[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x06};

// A countersignature attribute of a signer and the bytes of its first value.
using Child = CounterSignatureValue;

// The first value of a decoded countersignature attribute, when it is a
// SEQUENCE (the only shape a SignerInfo has). The decoder keeps it as the
// very bytes it read.
bool counterSignatureValue(X509_ATTRIBUTE* attribute, ByteRange* value) {
    if (OBJ_obj2nid(X509_ATTRIBUTE_get0_object(attribute)) != NID_pkcs9_countersignature) return false;
    if (X509_ATTRIBUTE_count(attribute) < 1) return false;
    const ASN1_TYPE* type = X509_ATTRIBUTE_get0_type(attribute, 0);
    if (type == nullptr || type->type != V_ASN1_SEQUENCE || type->value.sequence == nullptr) return false;
    value->data = type->value.sequence->data;
    value->size = static_cast<size_t>(type->value.sequence->length);
    return true;
}

std::vector<Child> childrenOfTopLevel(SignerRef signer) {
    std::vector<Child> children;
    const int count = unsignedAttributeCount(signer);
    for (int i = 0; i < count; ++i) {
        Child child{};
        child.attribute = i;
        if (counterSignatureValue(unsignedAttribute(signer, i), &child.value)) children.push_back(child);
    }
    return children;
}

// DER header of a definite-length element.
void putHeader(std::string* out, unsigned char tag, size_t length) {
    out->push_back(static_cast<char>(tag));
    ber::appendDefiniteLength(out, length);
}

size_t headerSize(size_t length) {
    if (length < 0x80) return 2;
    size_t digits = 0;
    for (size_t rest = length; rest != 0; rest >>= 8) ++digits;
    return 2 + digits;
}

// The crypto library exports no decoder of a lone SignerInfo in CMS form:
// it is decoded as the one signer of a minimal detached SignedData,
// ContentInfo { signedData, [0] { version, {}, { id-data }, { info } } }.
// fields are the signer info's fields before its unsigned attributes.
CmsPtr decodeStripped(ByteRange fields) {
    static const unsigned char kSignedDataType[] = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02};
    static const unsigned char kHead[] = {0x02, 0x01, 0x01, 0x31, 0x00, 0x30, 0x0B, 0x06, 0x09,
                                          0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01};
    const size_t info = headerSize(fields.size) + fields.size;
    const size_t infos = headerSize(info) + info;
    const size_t signedData = sizeof kHead + infos;
    const size_t explicitTag = headerSize(signedData) + signedData;
    const size_t content = sizeof kSignedDataType + headerSize(explicitTag) + explicitTag;
    std::string der;
    der.reserve(headerSize(content) + content);
    putHeader(&der, 0x30, content);
    der.append(reinterpret_cast<const char*>(kSignedDataType), sizeof kSignedDataType);
    putHeader(&der, 0xA0, explicitTag);
    putHeader(&der, 0x30, signedData);
    der.append(reinterpret_cast<const char*>(kHead), sizeof kHead);
    putHeader(&der, 0x31, info);
    putHeader(&der, 0x30, fields.size);
    der.append(reinterpret_cast<const char*>(fields.data), fields.size);
    const auto* cursor = reinterpret_cast<const unsigned char*>(der.data());
    CmsPtr wrapper(d2i_CMS_ContentInfo(nullptr, &cursor, static_cast<long>(der.size())));
    if (wrapper && sk_CMS_SignerInfo_num(CMS_get0_SignerInfos(wrapper.get())) != 1) wrapper.reset();
    ERR_clear_error();
    return wrapper;
}

// A counter-signer's encoding split into the fields the decoder meets and
// its unsigned attributes; false when it is no SEQUENCE of fields with the
// unsigned attributes, if any, last.
bool splitSignerInfo(ByteRange encoding, ByteRange* fields, ByteRange* unsignedAttributes) {
    const unsigned char* limit = encoding.data + encoding.size;
    ber::Element signerInfo, field;
    if (!ber::readHeader(encoding.data, limit, &signerInfo) || signerInfo.tagClass != V_ASN1_UNIVERSAL ||
        signerInfo.tag != V_ASN1_SEQUENCE)
        return false;
    const unsigned char* end = signerInfo.indefinite ? limit : signerInfo.end;
    if (end == nullptr || end > limit) return false;
    ber::Inside inside(signerInfo, limit);
    const unsigned char* fieldsEnd = signerInfo.content;
    *unsignedAttributes = ByteRange();
    while (inside.next(&field)) {
        if (unsignedAttributes->data != nullptr) return false;  // nothing may follow them
        if (field.tagClass == V_ASN1_CONTEXT_SPECIFIC && field.tag == 1) {
            unsignedAttributes->data = field.start;
            unsignedAttributes->size = static_cast<size_t>(field.end - field.start);
        } else {
            fieldsEnd = field.end;
        }
    }
    fields->data = signerInfo.content;
    fields->size = static_cast<size_t>(fieldsEnd - signerInfo.content);
    return true;
}

// True when the children of element read one after another up to its end
// (its end-of-contents when indefinite): a reader that stops at a child it
// cannot read would never see what follows.
bool readsToItsEnd(const ber::Element& element, const unsigned char* limit) {
    const unsigned char* end = element.indefinite ? ber::endOf(element.start, limit) : element.end;
    if (end == nullptr || end > limit) return false;
    ber::Inside inside(element, limit);
    ber::Element child;
    const unsigned char* reached = element.content;
    while (inside.next(&child)) reached = child.end;
    return element.indefinite ? reached + 2 == end : reached == end;
}

ByteRange rangeOf(const ber::Element& element) {
    return ByteRange{element.start, static_cast<size_t>(element.end - element.start)};
}

// One signer whose counter-signatures are being walked.
struct Frame {
    int entry;  // its entry (and record) index
    std::vector<Child> children;
    size_t nextChild = 0;
    int nextPosition = 0;  // Position of its next counter-signer
};

class Walker {
public:
    Walker(TOLM_SIGNER* records, int capacity, SignerWalk* walk)
        : records_(records), capacity_(capacity), walk_(walk) {}

    bool full() const { return static_cast<int>(walk_->entries.size()) >= capacity_; }

    // Writes the record of a top-level signer and walks its counter-signers.
    void signer(SignerRef info, int position) {
        SignerWalk::Entry top;
        top.info = info;
        top.position = position;
        add(std::move(top));
        if (full()) return;
        std::vector<Frame> stack;
        stack.push_back(Frame{last(), childrenOfTopLevel(info)});
        while (!stack.empty() && !full()) {
            Frame& parent = stack.back();
            if (parent.nextChild == parent.children.size()) {
                stack.pop_back();
                continue;
            }
            const Child child = parent.children[parent.nextChild++];
            ByteRange fields, unsignedAttributes;
            if (!splitSignerInfo(child.value, &fields, &unsignedAttributes)) continue;
            CmsPtr wrapper = decodeStripped(fields);
            if (!wrapper) continue;
            SignerWalk::Entry entry;
            entry.info.cms = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(wrapper.get()), 0);
            entry.parent = parent.entry;
            entry.position = parent.nextPosition++;
            entry.attribute = child.attribute;
            entry.encoding = child.value;
            entry.unsignedAttributes = unsignedAttributes;
            walk_->decoded.push_back(std::move(wrapper));
            add(std::move(entry));
            if (!full()) stack.push_back(Frame{last(), counterSignatureValues(unsignedAttributes)});
        }
    }

private:
    int last() const { return static_cast<int>(walk_->entries.size()) - 1; }

    void add(SignerWalk::Entry entry) {
        const int index = static_cast<int>(walk_->entries.size());
        TOLM_SIGNER& record = records_[index];
        record.Index = index;
        record.TopLevel = entry.parent < 0 ? 1 : 0;
        record.Position = entry.position;
        record.ParentIndex = entry.parent;
        walk_->entries.push_back(std::move(entry));
    }

    TOLM_SIGNER* records_;
    int capacity_;
    SignerWalk* walk_;
};

}  // namespace

std::vector<CounterSignatureValue> counterSignatureValues(ByteRange unsignedAttributes, bool* whole) {
    std::vector<CounterSignatureValue> values;
    if (whole != nullptr) *whole = false;
    if (unsignedAttributes.data == nullptr) return values;
    const unsigned char* limit = unsignedAttributes.data + unsignedAttributes.size;
    ber::Element field, attribute;
    if (!ber::readHeader(unsignedAttributes.data, limit, &field)) return values;
    if (whole != nullptr) *whole = readsToItsEnd(field, limit);
    ber::Inside attributes(field, limit);
    for (int i = 0; attributes.next(&attribute); ++i) {
        ber::Inside parts(attribute, limit);
        ber::Element type, set, first;
        if (!parts.next(&type) || type.tagClass != V_ASN1_UNIVERSAL || type.tag != V_ASN1_OBJECT ||
            type.end - type.content != static_cast<ptrdiff_t>(sizeof kCounterSignatureOid) ||
            memcmp(type.content, kCounterSignatureOid, sizeof kCounterSignatureOid) != 0)
            continue;
        if (!parts.next(&set) || !ber::Inside(set, limit).next(&first)) continue;
        if (first.tagClass != V_ASN1_UNIVERSAL || first.tag != V_ASN1_SEQUENCE) continue;
        CounterSignatureValue value{i, rangeOf(first), rangeOf(attribute), rangeOf(set), false};
        value.whole = readsToItsEnd(attribute, limit) && readsToItsEnd(set, limit);
        values.push_back(value);
    }
    return values;
}

int flattenSigners(const std::vector<SignerRef>& topLevel, TOLM_SIGNER* records, int capacity, SignerWalk* walk) {
    walk->entries.clear();
    walk->decoded.clear();
    if (records == nullptr || capacity <= 0) return 0;
    Walker walker(records, capacity, walk);
    for (size_t i = 0; i < topLevel.size() && !walker.full(); ++i) walker.signer(topLevel[i], static_cast<int>(i));
    return static_cast<int>(walk->entries.size());
}

std::vector<int> pathOf(const SignerWalk& walk, int entry) {
    std::vector<int> path;
    for (int at = entry; at >= 0; at = walk.entries[static_cast<size_t>(at)].parent) {
        const SignerWalk::Entry& current = walk.entries[static_cast<size_t>(at)];
        path.insert(path.begin(), current.parent < 0 ? current.position : current.attribute);
    }
    return path;
}

}  // namespace halvard::envelope
