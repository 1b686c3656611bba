// Flattening of signers and counter-signers, depth first.
//
// Counter-signatures nest without bound in a hostile file, so the walk keeps
// its own stack (bounded by the capacity) instead of recursing, and holds at
// most one counter-signer decoded whole at a time: its children are found
// as ranges of its encoding, then its unsigned attributes are dropped.
#include "envelope/signer_walk.h"

#include "common/ber_element.h"

#include <openssl/err.h>
#include <openssl/x509.h>

#include <cstring>
#include <optional>
#include <utility>

namespace halvard::envelope {
namespace {

struct Bytes {
    const unsigned char* data = nullptr;
    size_t size = 0;
};

// A countersignature attribute of a signer and the bytes of its first value.
struct Child {
    int attribute;
    Bytes value;
};

// The first value of a countersignature attribute, when it is a SEQUENCE
// (the only shape a SignerInfo has).
bool counterSignatureValue(X509_ATTRIBUTE* attribute, Bytes* value) {
    if (OBJ_obj2nid(X509_ATTRIBUTE_get0_object(attribute)) != NID_pkcs9_countersignature) return false;
    if (X509_ATTRIBUTE_count(attribute) < 1) return false;
    const ASN1_TYPE* type = X509_ATTRIBUTE_get0_type(attribute, 0);
    if (type == nullptr || type->type != V_ASN1_SEQUENCE || type->value.sequence == nullptr) return false;
    value->data = type->value.sequence->data;
    value->size = static_cast<size_t>(type->value.sequence->length);
    return true;
}

// The unsigned attributes ([1]) of a SignerInfo encoding.
bool unsignedAttributesOf(Bytes encoding, ber::Element* attributes) {
    const unsigned char* limit = encoding.data + encoding.size;
    ber::Element signerInfo;
    if (!ber::readHeader(encoding.data, limit, &signerInfo)) return false;
    ber::Inside fields(signerInfo, limit);
    while (fields.next(attributes))
        if (attributes->tagClass == V_ASN1_CONTEXT_SPECIFIC && attributes->tag == 1) return true;
    return false;
}

// The first value of an Attribute, SEQUENCE { type, SET { values } }.
bool firstValueOf(const ber::Element& attribute, const unsigned char* limit, Bytes* value) {
    ber::Inside parts(attribute, limit);
    ber::Element type, values, first;
    if (!parts.next(&type) || !parts.next(&values) || !ber::Inside(values, limit).next(&first)) return false;
    value->data = first.start;
    value->size = static_cast<size_t>(first.end - first.start);
    return true;
}

// The countersignature values of info, in attribute order. A top-level
// signer's values lie in the envelope. A counter-signer's decoded values are
// copies of bytes of its own encoding (the decoder keeps a SEQUENCE of an
// ANY as the very bytes it read, attributes in the order they stand): the
// range they stand at there is kept instead of the copy.
std::vector<Child> childrenOf(PKCS7_SIGNER_INFO* info, Bytes encoding) {
    std::vector<Child> children;
    STACK_OF(X509_ATTRIBUTE)* unsignedAttributes = info->unauth_attr;
    const int count = X509at_get_attr_count(unsignedAttributes);
    if (count <= 0) return children;
    const unsigned char* limit = encoding.data + encoding.size;
    ber::Element encoded;
    std::optional<ber::Inside> attributes;
    if (encoding.data != nullptr) {
        if (!unsignedAttributesOf(encoding, &encoded)) return children;  // never: see above
        attributes.emplace(encoded, limit);
    }
    for (int i = 0; i < count; ++i) {
        if (attributes && !attributes->next(&encoded)) break;
        Bytes value;
        if (!counterSignatureValue(X509at_get_attr(unsignedAttributes, i), &value)) continue;
        if (attributes) {
            Bytes located;
            if (!firstValueOf(encoded, limit, &located) || located.size != value.size ||
                memcmp(located.data, value.data, value.size) != 0)
                continue;  // never: the copy came from these bytes
            value = located;
        }
        children.push_back(Child{i, value});
    }
    return children;
}

SignerInfoPtr decodeSignerInfo(Bytes bytes) {
    const unsigned char* cursor = bytes.data;
    SignerInfoPtr info(d2i_PKCS7_SIGNER_INFO(nullptr, &cursor, static_cast<long>(bytes.size)));
    ERR_clear_error();
    return info;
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

    // Writes the record of info and walks its counter-signers.
    void signer(PKCS7_SIGNER_INFO* info, int position) {
        add(info, -1, position, -1, Bytes());
        if (full()) return;
        std::vector<Frame> stack;
        stack.push_back(Frame{last(), childrenOf(info, Bytes())});
        while (!stack.empty() && !full()) {
            Frame& top = stack.back();
            if (top.nextChild == top.children.size()) {
                stack.pop_back();
                continue;
            }
            const Child child = top.children[top.nextChild++];
            SignerInfoPtr counter = decodeSignerInfo(child.value);
            if (!counter) continue;
            add(counter.get(), top.entry, top.nextPosition++, child.attribute, child.value);
            std::vector<Child> grandchildren;
            if (!full()) grandchildren = childrenOf(counter.get(), child.value);
            // What lies beneath it is decoded from its range when its turn comes.
            sk_X509_ATTRIBUTE_pop_free(counter->unauth_attr, X509_ATTRIBUTE_free);
            counter->unauth_attr = nullptr;
            walk_->decoded.push_back(std::move(counter));
            if (!full()) stack.push_back(Frame{last(), std::move(grandchildren)});
        }
    }

private:
    int last() const { return static_cast<int>(walk_->entries.size()) - 1; }

    void add(PKCS7_SIGNER_INFO* info, int parent, int position, int attribute, Bytes encoding) {
        const int index = static_cast<int>(walk_->entries.size());
        TOLM_SIGNER& record = records_[index];
        record.Index = index;
        record.TopLevel = parent < 0 ? 1 : 0;
        record.Position = position;
        record.ParentIndex = parent;
        walk_->entries.push_back(SignerWalk::Entry{info, parent, attribute, encoding.data, encoding.size});
    }

    TOLM_SIGNER* records_;
    int capacity_;
    SignerWalk* walk_;
};

}  // namespace

int flattenSigners(PKCS7* envelope, TOLM_SIGNER* records, int capacity, SignerWalk* walk) {
    walk->entries.clear();
    walk->decoded.clear();
    if (records == nullptr || capacity <= 0 || envelope == nullptr) return 0;
    STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(envelope);
    if (signers == nullptr) return 0;
    Walker walker(records, capacity, walk);
    const int count = sk_PKCS7_SIGNER_INFO_num(signers);
    for (int i = 0; i < count && !walker.full(); ++i) walker.signer(sk_PKCS7_SIGNER_INFO_value(signers, i), i);
    return static_cast<int>(walk->entries.size());
}

SignerInfoPtr decodeWhole(const SignerWalk::Entry& entry) {
    if (entry.parent < 0 || entry.encoding == nullptr) return nullptr;
    return decodeSignerInfo(Bytes{entry.encoding, entry.encodingSize});
}

}  // namespace halvard::envelope
