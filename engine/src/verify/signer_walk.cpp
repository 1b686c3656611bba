// Flattening of signers and counter-signers, depth first.
//
// Counter-signatures nest without bound in a hostile file, so the walk keeps
// its own stack (bounded by the capacity) instead of recursing.
#include "verify/signer_walk.h"

#include <openssl/err.h>
#include <openssl/x509.h>

namespace halvard::verify {
namespace {

// The SignerInfo carried by one attribute, or none.
SignerInfoPtr counterSignerOf(X509_ATTRIBUTE* attribute) {
    if (X509_ATTRIBUTE_count(attribute) < 1) return nullptr;
    ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attribute, 0);
    if (value == nullptr || value->type != V_ASN1_SEQUENCE || value->value.sequence == nullptr) return nullptr;
    const unsigned char* cursor = value->value.sequence->data;
    const long size = value->value.sequence->length;
    SignerInfoPtr info(d2i_PKCS7_SIGNER_INFO(nullptr, &cursor, size));
    ERR_clear_error();
    return info;
}

// One signer whose counter-signatures are being walked.
struct Frame {
    int entry;              // its entry (and record) index
    int nextAttribute = 0;  // next unsigned attribute to look at
    int nextPosition = 0;   // Position of its next counter-signer
};

class Walker {
public:
    Walker(TOLM_SIGNER* records, int capacity, SignerWalk* walk)
        : records_(records), capacity_(capacity), walk_(walk) {}

    bool full() const { return static_cast<int>(walk_->entries.size()) >= capacity_; }

    // Writes the record of info and walks its counter-signers.
    void signer(PKCS7_SIGNER_INFO* info, int position) {
        add(info, -1, position);
        std::vector<Frame> stack{Frame{last()}};
        while (!stack.empty() && !full()) {
            Frame& top = stack.back();
            PKCS7_SIGNER_INFO* parent = walk_->entries[static_cast<size_t>(top.entry)].info;
            SignerInfoPtr counter = nextCounterSigner(parent, &top.nextAttribute);
            if (!counter) {
                stack.pop_back();
                continue;
            }
            const int parentEntry = top.entry;
            const int childPosition = top.nextPosition++;
            const int attribute = top.nextAttribute - 1;
            walk_->decoded.push_back(std::move(counter));
            add(walk_->decoded.back().get(), parentEntry, childPosition, attribute);
            stack.push_back(Frame{last()});
        }
    }

private:
    int last() const { return static_cast<int>(walk_->entries.size()) - 1; }

    void add(PKCS7_SIGNER_INFO* info, int parent, int position, int attribute = -1) {
        const int index = static_cast<int>(walk_->entries.size());
        TOLM_SIGNER& record = records_[index];
        record.Index = index;
        record.TopLevel = parent < 0 ? 1 : 0;
        record.Position = position;
        record.ParentIndex = parent;
        walk_->entries.push_back(SignerWalk::Entry{info, parent, attribute});
    }

    // The next decodable counter-signer among the unsigned attributes from
    // *attribute on; *attribute moves past it.
    static SignerInfoPtr nextCounterSigner(PKCS7_SIGNER_INFO* parent, int* attribute) {
        STACK_OF(X509_ATTRIBUTE)* unsignedAttributes = parent->unauth_attr;
        const int count = X509at_get_attr_count(unsignedAttributes);
        while (*attribute < count) {
            X509_ATTRIBUTE* a = X509at_get_attr(unsignedAttributes, (*attribute)++);
            if (OBJ_obj2nid(X509_ATTRIBUTE_get0_object(a)) != NID_pkcs9_countersignature) continue;
            if (SignerInfoPtr counter = counterSignerOf(a)) return counter;
        }
        return nullptr;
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

}  // namespace halvard::verify
