// A counter-signature added to one signer or counter-signer of an envelope
// without rewriting it: the countersignature attribute goes last among the
// target's unsigned attributes (created when it has none) and our
// certificate last among the certificates; only the lengths of the elements
// around them change (envelope_splice.h). Every other byte, other producers'
// signer infos and time stamps among them, stays as it was.
//
// The records and the target come from the verification's walk; the map of
// the file is checked against it, so the signer counter-signed is the one
// the caller was shown.
#include "envelope/countersign_document.h"

#include <string>
#include <utility>
#include <vector>

#include "envelope/envelope_loader.h"
#include "envelope/envelope_map.h"
#include "envelope/envelope_splice.h"
#include "envelope/signer_info.h"
#include "envelope/signer_walk.h"
#include "log/log.h"

namespace halvard::envelope {
namespace {

// The DER of the countersignature attribute carrying counter.
std::string counterSignatureAttribute(PKCS7_SIGNER_INFO* counter) {
    const std::string der = encodeSignerInfo(counter);
    if (der.empty()) return {};
    Asn1StringPtr value(ASN1_STRING_type_new(V_ASN1_SEQUENCE));
    if (value == nullptr || ASN1_STRING_set(value.get(), der.data(), static_cast<int>(der.size())) != 1) return {};
    X509AttributePtr attribute(X509_ATTRIBUTE_create(NID_pkcs9_countersignature, V_ASN1_SEQUENCE, value.get()));
    if (attribute == nullptr) return {};
    value.release();
    unsigned char* raw = nullptr;
    const int length = i2d_X509_ATTRIBUTE(attribute.get(), &raw);
    if (length <= 0) return {};
    std::string bytes(reinterpret_cast<const char*>(raw), static_cast<size_t>(length));
    OPENSSL_free(raw);
    return bytes;
}

constexpr const char* kCounterSignLabel = "Tolm_CounterSignDocument";

void refuseCounterSigning(const char* why) { log::error(kCounterSignLabel, "%s", why); }

std::string octetsOf(const ASN1_OCTET_STRING* value) {
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                       static_cast<size_t>(ASN1_STRING_length(value)));
}

// Where the walk lists a new last counter-signer of target: after the
// target's descendants, which follow it depth first.
int afterDescendants(const std::vector<int>& parents, int target) {
    int at = target + 1;
    for (; static_cast<size_t>(at) < parents.size(); ++at) {
        int up = parents[static_cast<size_t>(at)];
        while (up > target) up = parents[static_cast<size_t>(up)];
        if (up != target) break;
    }
    return at;
}

int counterSignWith(const SigningRequest& request, const Signer& signer, int capacity, TOLM_SIGNER* records,
                    int targetIndex) {
    LoadedEnvelope loaded = loadEnvelope(request.inputPath);
    if (!loaded) return TOLM_FAIL;
    std::vector<SignerRef> walked;
    SpliceCheck check;
    check.counterSigners = true;
    {
        // The one walk the verification makes gives the records and the
        // target; its signer infos belong to the decoding.
        SignerWalk walk;
        const int count = flattenSigners(topLevelSigners(loaded), records, capacity, &walk);
        if (targetIndex < 0 || targetIndex >= count || checkPaths(request) != TOLM_OK) return TOLM_FAIL;
        for (const SignerWalk::Entry& entry : walk.entries) {
            walked.push_back(entry.info);
            check.parents.push_back(entry.parent);
        }
        check.more = count == capacity;
        check.added = afterDescendants(check.parents, targetIndex);
        check.addedParent = targetIndex;
        const ASN1_OCTET_STRING* value = signatureValue(walked[static_cast<size_t>(targetIndex)]);
        if (value == nullptr) return TOLM_FAIL;
        const std::string walkedSignature = octetsOf(value);
        std::shared_ptr<stream::StreamFile> file = loaded.source();
        EnvelopeMap map;
        std::string targetSignature;
        if (!file || !mapEnvelope(*file, true, capacity, &map) || !matchesWalk(map, walked) ||
            !signatureOctets(*file, map.records[static_cast<size_t>(targetIndex)], &targetSignature) ||
            targetSignature != walkedSignature) {
            refuseCounterSigning("the envelope's layout does not agree with its signers: it is not rewritten");
            return TOLM_FAIL;
        }
        // What we append must not land behind bytes a reader stops at.
        const MappedSigner& target = map.records[static_cast<size_t>(targetIndex)];
        if (!pathReadsWhole(map, target.unsignedAttributes >= 0 ? target.unsignedAttributes : target.signerInfo) ||
            !pathReadsWhole(map, map.certificates >= 0 ? map.certificates : map.signedData)) {
            refuseCounterSigning(
                "an element around the counter-signed signer does not read to its end: it is not rewritten");
            return TOLM_FAIL;
        }

        SignerInfoPtr counter = newSignerInfo(signer, true);
        if (counter == nullptr ||
            !signWithDigestOf(counter.get(), signer.digest,
                              reinterpret_cast<const unsigned char*>(targetSignature.data()), targetSignature.size()))
            return TOLM_FAIL;
        const std::string attribute = counterSignatureAttribute(counter.get());
        if (attribute.empty()) return TOLM_FAIL;
        check.signature = octetsOf(counter->enc_digest);

        std::vector<Insertion> insertions;
        if (!appendCertificate(*file, map, signer.cert.get(), &insertions)) return TOLM_FAIL;
        // A second counter-signature goes beside the first: appended, never
        // sorted in.
        if (target.unsignedAttributes >= 0) {
            insertions.push_back(appendTo(map, target.unsignedAttributes, attribute));
        } else {
            insertions.push_back(appendTo(map, target.signerInfo, derElement(0xA1, attribute)));
        }
        return writeSpliced(*file, map, insertions, check, kCounterSignLabel, request.outputPath);
    }
}

}  // namespace

int counterSignDocument(const SigningRequest& request, int capacity, TOLM_SIGNER* records, int targetIndex) {
    return withSigner(request, CheckOrder::DigestFirst, [&](const Signer& signer) {
        return counterSignWith(request, signer, capacity, records, targetIndex);
    });
}

}  // namespace halvard::envelope
