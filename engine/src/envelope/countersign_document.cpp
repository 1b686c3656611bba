// A counter-signer's signer info is decoded out of its parent's unsigned
// attribute, so changing it changes nothing in the envelope until it is
// encoded back: the new counter-signature is attached to the target, and
// then each ancestor up to the top-level signer gets the new encoding of its
// child in place of the old one.
//
// A counter-signer deep in a chain carries everything beneath it, so the
// walk keeps none of them whole: the target and then each ancestor are
// decoded whole one at a time, from their encodings in the envelope, and
// never two copies of what lies beneath are made where one serves.
#include "envelope/countersign_document.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstring>
#include <string>
#include <utility>

#include "common/ber_element.h"
#include "envelope/envelope_loader.h"
#include "envelope/envelope_output.h"
#include "envelope/signed_attributes.h"
#include "envelope/signer_info.h"
#include "envelope/signer_walk.h"

namespace halvard::envelope {
namespace {

Asn1StringPtr sequenceOf(const std::string& der) {
    Asn1StringPtr value(ASN1_STRING_type_new(V_ASN1_SEQUENCE));
    if (value != nullptr && ASN1_STRING_set(value.get(), der.data(), static_cast<int>(der.size())) != 1)
        value.reset();
    return value;
}

// The countersignature attribute carrying counter.
X509AttributePtr counterSignatureAttribute(PKCS7_SIGNER_INFO* counter) {
    std::string der = encodeSignerInfo(counter);
    if (der.empty()) return nullptr;
    auto value = sequenceOf(der);
    if (value == nullptr) return nullptr;
    X509AttributePtr attribute(X509_ATTRIBUTE_create(NID_pkcs9_countersignature, V_ASN1_SEQUENCE, value.get()));
    if (attribute != nullptr) value.release();
    return attribute;
}

// The crypto library's order of the elements of a SET OF in DER: bytes
// compared, the shorter first where one begins the other.
bool sortsBefore(const std::string& a, const ber::Element& b) {
    const size_t bSize = static_cast<size_t>(b.end - b.start);
    const int order = memcmp(a.data(), b.start, std::min(a.size(), bSize));
    return order != 0 ? order < 0 : a.size() < bSize;
}

// The DER of info with one more unsigned attribute in the place DER's order
// gives it: what i2d gives once the attribute is pushed, without the copy of
// every attribute that i2d makes to sort a SET OF of two or more. info is
// released as soon as it is encoded.
CryptoBytesPtr encodeWithAttribute(SignerInfoPtr info, const std::string& attribute, int* outLength) {
    unsigned char* raw = nullptr;
    const int length = i2d_PKCS7_SIGNER_INFO(info.get(), &raw);
    CryptoBytesPtr der(raw);
    info.reset();
    if (length <= 0) return nullptr;
    const unsigned char* limit = der.get() + length;
    ber::Element signerInfo, field;
    if (!ber::readHeader(der.get(), limit, &signerInfo)) return nullptr;
    ber::Inside fields(signerInfo, limit);
    bool found = false;
    while (!found && fields.next(&field))
        found = field.tagClass == V_ASN1_CONTEXT_SPECIFIC && field.tag == 1;
    // The unsigned attributes are the last field; a signer without any gets them.
    const unsigned char* before = found ? field.start : limit;
    const unsigned char* attributesStart = found ? field.content : limit;
    const unsigned char* insertAt = limit;
    if (found) {
        ber::Inside present(field, limit);
        ber::Element existing;
        while (present.next(&existing)) {
            if (sortsBefore(attribute, existing)) {
                insertAt = existing.start;
                break;
            }
        }
    }
    // DER headers in their shortest form, by the crypto library's own writer.
    const size_t attributesSize = static_cast<size_t>(limit - attributesStart) + attribute.size();
    if (attributesSize > static_cast<size_t>(INT_MAX)) return nullptr;
    const int attributesTotal = ASN1_object_size(1, static_cast<int>(attributesSize), 1);
    const size_t fieldsSize = static_cast<size_t>(before - signerInfo.content);
    if (attributesTotal < 0 || fieldsSize > static_cast<size_t>(INT_MAX - attributesTotal)) return nullptr;
    const int contentSize = static_cast<int>(fieldsSize) + attributesTotal;
    const int total = ASN1_object_size(1, contentSize, V_ASN1_SEQUENCE);
    if (total < 0) return nullptr;
    CryptoBytesPtr out(static_cast<unsigned char*>(OPENSSL_malloc(static_cast<size_t>(total))));
    if (!out) return nullptr;
    unsigned char* p = out.get();
    auto put = [&p](const void* bytes, size_t size) {
        memcpy(p, bytes, size);
        p += size;
    };
    ASN1_put_object(&p, 1, contentSize, V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL);
    put(signerInfo.content, fieldsSize);
    ASN1_put_object(&p, 1, static_cast<int>(attributesSize), 1, V_ASN1_CONTEXT_SPECIFIC);
    put(attributesStart, static_cast<size_t>(insertAt - attributesStart));
    put(attribute.data(), attribute.size());
    put(insertAt, static_cast<size_t>(limit - insertAt));
    assert(p == out.get() + total);
    *outLength = total;
    return out;
}

// Only the value the child was read from changes: further values of a
// multi-valued attribute (another producer's) stay as they were. The child's
// new encoding is handed over, not copied.
bool replaceChild(PKCS7_SIGNER_INFO* parent, int attributeIndex, CryptoBytesPtr der, int length) {
    X509_ATTRIBUTE* attribute = X509at_get_attr(parent->unauth_attr, attributeIndex);
    if (attribute == nullptr || OBJ_obj2nid(X509_ATTRIBUTE_get0_object(attribute)) != NID_pkcs9_countersignature)
        return false;
    ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attribute, 0);
    if (value == nullptr || value->type != V_ASN1_SEQUENCE) return false;
    ASN1_STRING_set0(value->value.sequence, der.release(), length);
    return true;
}

// Each ancestor of entry up to the top-level signer gets the new encoding of
// its child in place of the old one: decoded whole from its encoding in the
// envelope, changed, encoded and released before the next one up; the
// top-level signer is the envelope's own and is changed in place.
bool reencodeAncestors(const SignerWalk& walk, int entry, CryptoBytesPtr der, int length) {
    for (;;) {
        const SignerWalk::Entry& current = walk.entries[static_cast<size_t>(entry)];
        const SignerWalk::Entry& parentEntry = walk.entries[static_cast<size_t>(current.parent)];
        SignerInfoPtr parentWhole = decodeWhole(parentEntry);
        PKCS7_SIGNER_INFO* parent = parentEntry.parent < 0 ? parentEntry.info : parentWhole.get();
        if (parent == nullptr || !replaceChild(parent, current.attribute, std::move(der), length)) return false;
        if (parentEntry.parent < 0) return true;
        unsigned char* raw = nullptr;
        length = i2d_PKCS7_SIGNER_INFO(parent, &raw);
        der.reset(raw);
        if (length <= 0) return false;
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
    SignerWalk walk;
    const int count = flattenSigners(envelope.get(), records, capacity, &walk);
    if (targetIndex < 0 || targetIndex >= count || checkPaths(request) != TOLM_OK) return TOLM_FAIL;
    const SignerWalk::Entry& entry = walk.entries[static_cast<size_t>(targetIndex)];
    if (entry.info->enc_digest == nullptr) return TOLM_FAIL;

    SignerInfoPtr counter = newCounterSigner(envelope.get(), signer);
    if (counter == nullptr ||
        !signWithDigestOf(counter.get(), signer.digest, ASN1_STRING_get0_data(entry.info->enc_digest),
                          static_cast<size_t>(ASN1_STRING_length(entry.info->enc_digest))))
        return TOLM_FAIL;
    X509AttributePtr attribute = counterSignatureAttribute(counter.get());
    if (attribute == nullptr) return TOLM_FAIL;
    if (entry.parent < 0) {
        // A second counter-signature goes beside the first: appended, never
        // put in the place of an attribute of the same type.
        if (!appendAttribute(&entry.info->unauth_attr, std::move(attribute))) return TOLM_FAIL;
    } else {
        // The walk keeps a counter-signer without its own counter-signatures:
        // the target is decoded whole again, and released once encoded.
        unsigned char* raw = nullptr;
        const int attributeLength = i2d_X509_ATTRIBUTE(attribute.get(), &raw);
        CryptoBytesPtr attributeDer(raw);
        SignerInfoPtr whole = decodeWhole(entry);
        if (attributeLength <= 0 || whole == nullptr) return TOLM_FAIL;
        int length = 0;
        CryptoBytesPtr der = encodeWithAttribute(
            std::move(whole),
            std::string(reinterpret_cast<char*>(attributeDer.get()), static_cast<size_t>(attributeLength)), &length);
        if (der == nullptr || !reencodeAncestors(walk, targetIndex, std::move(der), length)) return TOLM_FAIL;
    }
    return writeEnvelope(envelope.get(), request.outputPath);
}

}  // namespace halvard::envelope
