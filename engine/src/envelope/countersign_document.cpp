// A counter-signer's signer info is decoded out of its parent's unsigned
// attribute, so changing it changes nothing in the envelope until it is
// encoded back: the new counter-signature is attached to the target, and
// then each ancestor up to the top-level signer gets the new encoding of its
// child in place of the old one.
#include "envelope/countersign_document.h"

#include <string>

#include "envelope/envelope_loader.h"
#include "envelope/envelope_output.h"
#include "envelope/signed_attributes.h"
#include "envelope/signer_info.h"
#include "verify/signer_walk.h"

namespace halvard::envelope {
namespace {

Owned<ASN1_STRING, ASN1_STRING_free> sequenceOf(const std::string& der) {
    Owned<ASN1_STRING, ASN1_STRING_free> value(ASN1_STRING_type_new(V_ASN1_SEQUENCE));
    if (value != nullptr && ASN1_STRING_set(value.get(), der.data(), static_cast<int>(der.size())) != 1)
        value.reset();
    return value;
}

// A second counter-signature goes beside the first: appended, never put in
// the place of an attribute of the same type.
bool attachCounterSignature(PKCS7_SIGNER_INFO* target, PKCS7_SIGNER_INFO* counter) {
    std::string der = encodeSignerInfo(counter);
    if (der.empty()) return false;
    auto value = sequenceOf(der);
    if (value == nullptr) return false;
    AttributePtr attribute(X509_ATTRIBUTE_create(NID_pkcs9_countersignature, V_ASN1_SEQUENCE, value.get()));
    if (attribute == nullptr) return false;
    value.release();
    return appendAttribute(&target->unauth_attr, std::move(attribute));
}

// Only the value the child was read from changes: further values of a
// multi-valued attribute (another producer's) stay as they were.
bool replaceChild(PKCS7_SIGNER_INFO* parent, int attributeIndex, PKCS7_SIGNER_INFO* child) {
    X509_ATTRIBUTE* attribute = X509at_get_attr(parent->unauth_attr, attributeIndex);
    if (attribute == nullptr || OBJ_obj2nid(X509_ATTRIBUTE_get0_object(attribute)) != NID_pkcs9_countersignature)
        return false;
    ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attribute, 0);
    std::string der = encodeSignerInfo(child);
    if (value == nullptr || value->type != V_ASN1_SEQUENCE || der.empty()) return false;
    return ASN1_STRING_set(value->value.sequence, der.data(), static_cast<int>(der.size())) == 1;
}

bool reencodeAncestors(const verify::SignerWalk& walk, int entry) {
    for (;;) {
        const verify::SignerWalk::Entry& current = walk.entries[static_cast<size_t>(entry)];
        // A top-level signer is part of the envelope itself.
        if (current.parent < 0) return true;
        PKCS7_SIGNER_INFO* parent = walk.entries[static_cast<size_t>(current.parent)].info;
        if (!replaceChild(parent, current.attribute, current.info)) return false;
        entry = current.parent;
    }
}

}  // namespace

int counterSignDocument(const SigningRequest& request, int capacity, TOLM_SIGNER* records, int targetIndex) {
    Signer signer;
    int started = startSigning(request, CheckOrder::DigestFirst, &signer);
    if (started != TOLM_OK) return started;

    PKCS7Ptr envelope = pkcs7LoadFile(request.inputPath);
    if (envelope == nullptr) return TOLM_FAIL;
    verify::SignerWalk walk;
    const int count = verify::flattenSigners(envelope.get(), records, capacity, &walk);
    if (targetIndex < 0 || targetIndex >= count || checkPaths(request) != TOLM_OK) return TOLM_FAIL;
    PKCS7_SIGNER_INFO* target = walk.entries[static_cast<size_t>(targetIndex)].info;
    if (target->enc_digest == nullptr) return TOLM_FAIL;

    SignerInfoPtr counter = newCounterSigner(envelope.get(), signer);
    if (counter == nullptr ||
        !signWithDigestOf(counter.get(), signer.digest, ASN1_STRING_get0_data(target->enc_digest),
                          static_cast<size_t>(ASN1_STRING_length(target->enc_digest))))
        return TOLM_FAIL;
    if (!attachCounterSignature(target, counter.get()) || !reencodeAncestors(walk, targetIndex)) return TOLM_FAIL;
    return writeEnvelope(envelope.get(), request.outputPath);
}

}  // namespace halvard::envelope
