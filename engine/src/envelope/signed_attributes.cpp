// Signed attributes and the signature algorithm of our signer infos.
#include "envelope/signed_attributes.h"

#include <openssl/objects.h>

#include <ctime>

#include "common/digest_table.h"
#include "envelope/signing_cert_v2.h"

namespace halvard::envelope {
namespace {

// An attribute with one value; the attribute owns value on success only.
X509AttributePtr makeAttribute(int nid, int type, void* value) {
    return X509AttributePtr(X509_ATTRIBUTE_create(nid, type, value));
}

}  // namespace

bool appendAttribute(STACK_OF(X509_ATTRIBUTE) * *stack, X509AttributePtr attribute) {
    if (attribute == nullptr) return false;
    // The attribute stack is created on first use, so the first attribute of a signer info gets a
    // fresh stack; if creation fails, *stack stays NULL.
    if (*stack == nullptr && (*stack = sk_X509_ATTRIBUTE_new_null()) == nullptr) return false;
    // If the push fails, the smart pointer still owns the attribute and frees it on return, so
    // nothing leaks.
    if (sk_X509_ATTRIBUTE_push(*stack, attribute.get()) == 0) return false;
    attribute.release();
    return true;
}

bool setupSignerInfo(PKCS7_SIGNER_INFO* signer, X509* cert, const EVP_MD* digest, bool counterSignature) {
    const DigestEntry* entry = digestEntryOf(digest);
    // A digest absent from the digest table is refused before any attribute is added.
    if (entry == nullptr) return false;
    const bool sha256 = entry->nid == NID_sha256;
    if (!counterSignature) {
        X509AttributePtr contentType = makeAttribute(NID_pkcs9_contentType, V_ASN1_OBJECT, OBJ_nid2obj(NID_pkcs7_data));
        if (!appendAttribute(&signer->auth_attr, std::move(contentType))) return false;
    }
    // signingCertificateV2 is added only with SHA-256; with any other digest it is left out. A
    // NULL from addSigningCertificateV2 makes appendAttribute return false.
    if (sha256 && !appendAttribute(&signer->auth_attr, X509AttributePtr(addSigningCertificateV2(cert)))) return false;
    // OpenSSL writes rsaEncryption here; our envelopes name the pair.
    return X509_ALGOR_set0(signer->digest_enc_alg, OBJ_nid2obj(entry->rsaSignatureNid), V_ASN1_NULL, nullptr) == 1;
}

bool addSigningTimeNow(PKCS7_SIGNER_INFO* signer) {
    // A new ASN1_TIME of the current time. Its type, UTCTime or GeneralizedTime by year, is passed
    // on as the attribute's value type.
    Asn1TimePtr now(X509_gmtime_adj(nullptr, 0));
    if (now == nullptr) return false;
    // UTCTime for the years 1950 to 2049, as signingTime asks.
    X509AttributePtr attribute = makeAttribute(NID_pkcs9_signingTime, now->type, now.get());
    if (attribute == nullptr) return false;
    // Once the attribute exists it owns the time, so the smart pointer must let go; a failed
    // append then frees both together.
    now.release();
    return appendAttribute(&signer->auth_attr, std::move(attribute));
}

bool addMessageDigest(PKCS7_SIGNER_INFO* signer, const std::string& digest) {
    Asn1OctetStringPtr value(ASN1_OCTET_STRING_new());
    if (value == nullptr || ASN1_OCTET_STRING_set(value.get(), reinterpret_cast<const unsigned char*>(digest.data()),
                                                  static_cast<int>(digest.size())) != 1)
        return false;
    X509AttributePtr attribute = makeAttribute(NID_pkcs9_messageDigest, V_ASN1_OCTET_STRING, value.get());
    if (attribute == nullptr) return false;
    // Same ownership hand-over as for the signing time: the octet string now belongs to the
    // attribute.
    value.release();
    return appendAttribute(&signer->auth_attr, std::move(attribute));
}

}  // namespace halvard::envelope
