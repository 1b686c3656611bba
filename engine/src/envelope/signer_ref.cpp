// Signer infos of either decoding.
#include "envelope/signer_ref.h"

#include "envelope/envelope_loader.h"

namespace halvard::envelope {

std::vector<SignerRef> topLevelSigners(const LoadedEnvelope& envelope) {
    std::vector<SignerRef> signers;
    // Anything but signed data yields an empty list.
    if (!envelope.isSignedData()) return signers;
    // When a CMS decoding exists, its signer infos are listed; otherwise the PKCS#7 ones. Each
    // SignerRef carries only the pointer of its own decoding.
    if (CMS_ContentInfo* cms = envelope.cms()) {
        STACK_OF(CMS_SignerInfo)* infos = CMS_get0_SignerInfos(cms);
        for (int i = 0; i < sk_CMS_SignerInfo_num(infos); ++i)
            signers.push_back(SignerRef{nullptr, sk_CMS_SignerInfo_value(infos, i)});
        return signers;
    }
    STACK_OF(PKCS7_SIGNER_INFO)* infos = PKCS7_get_signer_info(envelope.pkcs7());
    for (int i = 0; i < sk_PKCS7_SIGNER_INFO_num(infos); ++i)
        signers.push_back(SignerRef{sk_PKCS7_SIGNER_INFO_value(infos, i), nullptr});
    return signers;
}

const ASN1_OCTET_STRING* signatureValue(SignerRef signer) {
    if (signer.cms != nullptr) return CMS_SignerInfo_get0_signature(signer.cms);
    // A PKCS#7 signer info keeps its signature in enc_digest; an empty SignerRef gives NULL.
    return signer.pkcs7 != nullptr ? signer.pkcs7->enc_digest : nullptr;
}

int unsignedAttributeCount(SignerRef signer) {
    if (signer.cms != nullptr) return CMS_unsigned_get_attr_count(signer.cms);
    // -1 for an empty SignerRef, so a loop while i < count runs no times.
    return signer.pkcs7 != nullptr ? X509at_get_attr_count(signer.pkcs7->unauth_attr) : -1;
}

X509_ATTRIBUTE* unsignedAttribute(SignerRef signer, int index) {
    if (signer.cms != nullptr) return CMS_unsigned_get_attr(signer.cms, index);
    return signer.pkcs7 != nullptr ? X509at_get_attr(signer.pkcs7->unauth_attr, index) : nullptr;
}

const ASN1_TYPE* signedAttributeValue(SignerRef signer, int nid) {
    // The PKCS#7 getter already returns the first value's ASN1_TYPE. For CMS, the attribute is
    // first found by index, searching from the start (-1), and then its first value is read.
    if (signer.pkcs7 != nullptr) return PKCS7_get_signed_attribute(signer.pkcs7, nid);
    if (signer.cms == nullptr) return nullptr;
    const int at = CMS_signed_get_attr_by_NID(signer.cms, nid, -1);
    X509_ATTRIBUTE* attribute = at >= 0 ? CMS_signed_get_attr(signer.cms, at) : nullptr;
    return attribute != nullptr ? X509_ATTRIBUTE_get0_type(attribute, 0) : nullptr;
}

bool namesCertificate(SignerRef signer, X509* cert) {
    if (cert == nullptr) return false;
    // The CMS comparison covers both identifier forms, issuer and serial or subject key
    // identifier; 0 means a match.
    if (signer.cms != nullptr) return CMS_SignerInfo_cert_cmp(signer.cms, cert) == 0;
    // A PKCS#7 signer info names its certificate only by issuer and serial, so only those two are
    // compared.
    if (signer.pkcs7 == nullptr || signer.pkcs7->issuer_and_serial == nullptr) return false;
    const PKCS7_ISSUER_AND_SERIAL* id = signer.pkcs7->issuer_and_serial;
    return X509_NAME_cmp(X509_get_issuer_name(cert), id->issuer) == 0 &&
           ASN1_INTEGER_cmp(X509_get0_serialNumber(cert), id->serial) == 0;
}

X509* findCertificate(STACK_OF(X509) * certs, SignerRef signer) {
    // The first match in stack order wins. A NULL stack has a count of -1, so the loop does not
    // run.
    for (int i = 0; i < sk_X509_num(certs); ++i) {
        X509* cert = sk_X509_value(certs, i);
        if (namesCertificate(signer, cert)) return cert;
    }
    return nullptr;
}

}  // namespace halvard::envelope
