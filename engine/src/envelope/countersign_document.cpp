// A counter-signer's signer info is decoded out of its parent's unsigned
// attribute, so changing it changes nothing in the envelope until it is
// encoded back: the new counter-signature is attached to the target, and
// then each ancestor up to the top-level signer gets the new encoding of its
// child in place of the old one.
//
// The records and the target come from the verification's walk; the target
// is then found in the PKCS#7 decoding by its path. The rewrite goes
// through that decoding, so a form only CMS reads (the envelope, or a
// counter-signer on the target's path) is refused, with no output.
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
#include <vector>

#include <openssl/err.h>

#include "common/ber_element.h"
#include "envelope/envelope_loader.h"
#include "envelope/envelope_output.h"
#include "envelope/signed_attributes.h"
#include "envelope/signer_info.h"
#include "envelope/signer_walk.h"
#include "log/log.h"

namespace halvard::envelope {
namespace {

Asn1StringPtr sequenceOf(const std::string& der) {
    Asn1StringPtr value(ASN1_STRING_type_new(V_ASN1_SEQUENCE));
    if (value != nullptr && ASN1_STRING_set(value.get(), der.data(), static_cast<int>(der.size())) != 1) value.reset();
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
    while (!found && fields.next(&field)) found = field.tagClass == V_ASN1_CONTEXT_SPECIFIC && field.tag == 1;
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

SignerInfoPtr decodePkcs7(ByteRange encoding) {
    const unsigned char* cursor = encoding.data;
    SignerInfoPtr info(d2i_PKCS7_SIGNER_INFO(nullptr, &cursor, static_cast<long>(encoding.size)));
    ERR_clear_error();
    return info;
}

// The target's path resolved in the PKCS#7 decoding: the top-level signer
// info, then the encoding of each counter-signer down to the target, found
// by attribute index level by level (never by a record number).
struct TargetChain {
    PKCS7_SIGNER_INFO* top = nullptr;
    std::vector<ByteRange> levels;
};

bool resolvePath(PKCS7* envelope, const std::vector<int>& path, TargetChain* chain) {
    STACK_OF(PKCS7_SIGNER_INFO)* infos = PKCS7_get_signer_info(envelope);
    if (path.empty() || path[0] >= sk_PKCS7_SIGNER_INFO_num(infos)) return false;
    chain->top = sk_PKCS7_SIGNER_INFO_value(infos, path[0]);
    for (size_t level = 1; level < path.size(); ++level) {
        ByteRange found;
        if (level == 1) {
            X509_ATTRIBUTE* attribute = X509at_get_attr(chain->top->unauth_attr, path[1]);
            const ASN1_TYPE* value = attribute != nullptr ? X509_ATTRIBUTE_get0_type(attribute, 0) : nullptr;
            if (value == nullptr || value->type != V_ASN1_SEQUENCE) return false;
            found = ByteRange{value->value.sequence->data, static_cast<size_t>(value->value.sequence->length)};
        } else {
            for (const CounterSignatureValue& child :
                 counterSignatureValues(unsignedAttributesOf(chain->levels.back())))
                if (child.attribute == path[level]) found = child.value;
            if (found.data == nullptr) return false;
        }
        chain->levels.push_back(found);
    }
    return true;
}

// Each ancestor of the target up to the top-level signer gets the new
// encoding of its child in place of the old one: decoded whole from its
// encoding in the envelope, changed, encoded and released before the next
// one up; the top-level signer is the envelope's own and is changed in
// place. False when one does not decode as PKCS#7.
bool reencodeAncestors(const TargetChain& chain, const std::vector<int>& path, CryptoBytesPtr der, int length) {
    for (size_t level = chain.levels.size() - 1;; --level) {
        const int attribute = path[level + 1];
        if (level == 0) return replaceChild(chain.top, attribute, std::move(der), length);
        SignerInfoPtr parent = decodePkcs7(chain.levels[level - 1]);
        if (parent == nullptr || !replaceChild(parent.get(), attribute, std::move(der), length)) return false;
        unsigned char* raw = nullptr;
        length = i2d_PKCS7_SIGNER_INFO(parent.get(), &raw);
        der.reset(raw);
        if (length <= 0) return false;
    }
}

void refuse(const char* why) { log::error("Tolm_CounterSignDocument", "%s", why); }

constexpr char kCmsOnly[] = "the counter-signature target lies in a form readable only as CMS: it cannot be rewritten";

}  // namespace

int counterSignDocument(const SigningRequest& request, int capacity, TOLM_SIGNER* records, int targetIndex) {
    Signer signer;
    int started = startSigning(request, CheckOrder::DigestFirst, &signer);
    if (started != TOLM_OK) return started;

    LoadedEnvelope loaded = loadRewritableEnvelope(request.inputPath);
    if (!loaded) return TOLM_FAIL;
    std::vector<int> path;
    std::string targetSignature;
    {
        // The one walk the verification makes gives the records and the
        // target; its signer infos belong to the decoding, released below.
        SignerWalk walk;
        const int count = flattenSigners(topLevelSigners(loaded), records, capacity, &walk);
        if (targetIndex < 0 || targetIndex >= count || checkPaths(request) != TOLM_OK) return TOLM_FAIL;
        const ASN1_OCTET_STRING* value = signatureValue(walk.entries[static_cast<size_t>(targetIndex)].info);
        if (value == nullptr) return TOLM_FAIL;
        targetSignature.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                               static_cast<size_t>(ASN1_STRING_length(value)));
        path = pathOf(walk, targetIndex);
    }
    if (loaded.pkcs7() == nullptr) {
        refuse("envelope form readable only as CMS: it cannot be rewritten");
        return TOLM_FAIL;
    }
    PKCS7Ptr envelope = loaded.takeWhole();
    TargetChain chain;
    if (envelope == nullptr) return TOLM_FAIL;
    if (!resolvePath(envelope.get(), path, &chain)) {
        refuse(kCmsOnly);
        return TOLM_FAIL;
    }

    SignerInfoPtr counter = newCounterSigner(envelope.get(), signer);
    if (counter == nullptr ||
        !signWithDigestOf(counter.get(), signer.digest, reinterpret_cast<const unsigned char*>(targetSignature.data()),
                          targetSignature.size()))
        return TOLM_FAIL;
    X509AttributePtr attribute = counterSignatureAttribute(counter.get());
    if (attribute == nullptr) return TOLM_FAIL;
    if (chain.levels.empty()) {
        // A second counter-signature goes beside the first: appended, never
        // put in the place of an attribute of the same type.
        if (!appendAttribute(&chain.top->unauth_attr, std::move(attribute))) return TOLM_FAIL;
    } else {
        // The target is decoded whole, and released once encoded.
        unsigned char* raw = nullptr;
        const int attributeLength = i2d_X509_ATTRIBUTE(attribute.get(), &raw);
        CryptoBytesPtr attributeDer(raw);
        if (attributeLength <= 0) return TOLM_FAIL;
        SignerInfoPtr whole = decodePkcs7(chain.levels.back());
        if (whole == nullptr) {
            refuse(kCmsOnly);
            return TOLM_FAIL;
        }
        int length = 0;
        CryptoBytesPtr der = encodeWithAttribute(
            std::move(whole),
            std::string(reinterpret_cast<char*>(attributeDer.get()), static_cast<size_t>(attributeLength)), &length);
        if (der == nullptr) return TOLM_FAIL;
        if (!reencodeAncestors(chain, path, std::move(der), length)) {
            refuse(kCmsOnly);
            return TOLM_FAIL;
        }
    }
    return writeEnvelope(envelope.get(), request.outputPath);
}

}  // namespace halvard::envelope
