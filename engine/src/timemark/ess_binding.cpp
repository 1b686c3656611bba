/*
 * Checks that a time-stamp signer's ESS attributes name a given certificate by walking their DER
 * by hand. elementsOf re-decodes each SEQUENCE into its elements, and attributeNames takes the
 * first certificate identifier. certIdNames compares that identifier's hash with the certificate's
 * digest, and issuerSerialNames compares its issuer and serial. Each level owns its decoded
 * elements through AnySequence, which frees the stack and every element in it.
 */
#include "timemark/ess_binding.h"

#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <memory>

#include "common/digest_table.h"
#include "common/ossl.h"

namespace halvard::timemark {
namespace {

struct AnySequenceFree {
    void operator()(ASN1_SEQUENCE_ANY* sequence) const { sk_ASN1_TYPE_pop_free(sequence, ASN1_TYPE_free); }
};
using AnySequence = std::unique_ptr<ASN1_SEQUENCE_ANY, AnySequenceFree>;

// The elements of a SEQUENCE value (whose string holds its whole encoding);
// NULL for anything else.
AnySequence elementsOf(const ASN1_TYPE* value) {
    // For a SEQUENCE, ASN1_TYPE keeps the whole encoding, tag and length included, so decoding it
    // again yields its elements.
    if (value == nullptr || value->type != V_ASN1_SEQUENCE || value->value.sequence == nullptr) return nullptr;
    const unsigned char* p = value->value.sequence->data;
    return AnySequence(d2i_ASN1_SEQUENCE_ANY(nullptr, &p, value->value.sequence->length));
}

// A null sequence counts as empty, so a failed decode also fails the callers' count checks.
int count(const AnySequence& sequence) { return sequence ? sk_ASN1_TYPE_num(sequence.get()) : 0; }

const ASN1_TYPE* element(const AnySequence& sequence, int at) { return sk_ASN1_TYPE_value(sequence.get(), at); }

// IssuerSerial ::= SEQUENCE { issuer GeneralNames, serialNumber INTEGER }
bool issuerSerialNames(const ASN1_TYPE* value, X509* cert) {
    AnySequence parts = elementsOf(value);
    // An IssuerSerial must have exactly two parts; one with more or fewer is rejected.
    if (count(parts) != 2) return false;
    const ASN1_TYPE* issuer = element(parts, 0);
    const ASN1_TYPE* serial = element(parts, 1);
    if (issuer->type != V_ASN1_SEQUENCE || serial->type != V_ASN1_INTEGER) return false;
    const unsigned char* p = issuer->value.sequence->data;
    GeneralNamesPtr names(d2i_GENERAL_NAMES(nullptr, &p, issuer->value.sequence->length));
    // The serial must match exactly. After that, any directoryName among the issuer's names that
    // equals the certificate's issuer is enough.
    if (!names || ASN1_INTEGER_cmp(X509_get0_serialNumber(cert), serial->value.integer) != 0) return false;
    for (int i = 0; i < sk_GENERAL_NAME_num(names.get()); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(names.get(), i);
        if (name->type == GEN_DIRNAME && X509_NAME_cmp(name->d.directoryName, X509_get_issuer_name(cert)) == 0)
            return true;
    }
    return false;
}

// ESSCertID ::= SEQUENCE { certHash OCTET STRING, issuerSerial OPTIONAL };
// ESSCertIDv2 puts hashAlgorithm (DEFAULT SHA-256) first.
bool certIdNames(const ASN1_TYPE* value, bool version2, X509* cert) {
    AnySequence fields = elementsOf(value);
    const int fieldCount = count(fields);
    int at = 0;
    const EVP_MD* digest = version2 ? EVP_sha256() : EVP_sha1();
    // A v2 identifier whose first field is a SEQUENCE carries hashAlgorithm; when that field is
    // absent, the SHA-256 default stands. An algorithm outside the digest table leaves digest
    // NULL, and the check below fails.
    if (version2 && fieldCount > 0 && element(fields, 0)->type == V_ASN1_SEQUENCE) {
        const ASN1_STRING* encoded = element(fields, 0)->value.sequence;
        const unsigned char* p = encoded->data;
        X509AlgorPtr algorithm(d2i_X509_ALGOR(nullptr, &p, encoded->length));
        digest = algorithm ? digestOfNid(OBJ_obj2nid(algorithm->algorithm)) : nullptr;
        ++at;
    }
    if (digest == nullptr || at >= fieldCount || element(fields, at)->type != V_ASN1_OCTET_STRING) return false;
    const ASN1_OCTET_STRING* hash = element(fields, at)->value.octet_string;
    unsigned char expected[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The hash is over the certificate's whole DER encoding, and its length must match the
    // digest's, for example 20 bytes for SHA-1.
    if (X509_digest(cert, digest, expected, &length) != 1 || ASN1_STRING_length(hash) != static_cast<int>(length) ||
        memcmp(ASN1_STRING_get0_data(hash), expected, length) != 0)
        return false;
    ++at;
    // After the hash, either nothing follows or exactly one issuerSerial does. A v1 identifier of
    // two fields reaches at == 1 and checks the issuerSerial; one of three fields is refused.
    if (at == fieldCount) return true;
    return at + 1 == fieldCount && issuerSerialNames(element(fields, at), cert);
}

// SigningCertificate(V2) ::= SEQUENCE { certs SEQUENCE OF ESSCertID(v2),
// policies OPTIONAL }: the first identifier is the signer's certificate.
bool attributeNames(const ASN1_TYPE* value, bool version2, X509* cert) {
    AnySequence attribute = elementsOf(value);
    if (count(attribute) < 1) return false;
    AnySequence ids = elementsOf(element(attribute, 0));
    // Only the first identifier is checked. Any further identifiers and any policies are ignored.
    return count(ids) >= 1 && certIdNames(element(ids, 0), version2, cert);
}

}  // namespace

bool essBindingHolds(envelope::SignerRef signer, X509* cert) {
    if (cert == nullptr) return false;
    const ASN1_TYPE* v1 = envelope::signedAttributeValue(signer, NID_id_smime_aa_signingCertificate);
    const ASN1_TYPE* v2 = envelope::signedAttributeValue(signer, NID_id_smime_aa_signingCertificateV2);
    // A missing attribute passes, but each present one must name cert, so a token carrying both
    // attributes needs both to agree.
    return (v1 == nullptr || attributeNames(v1, false, cert)) && (v2 == nullptr || attributeNames(v2, true, cert));
}

}  // namespace halvard::timemark
