// One signer info of either decoding of an envelope (CMS, or PKCS#7 where
// CMS refuses the form), and the questions every reader of signers asks of
// it, so that the walk, the checks and the older getters read both alike.
#pragma once

#include <openssl/cms.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <vector>

namespace halvard::envelope {

class LoadedEnvelope;

// Exactly one of the two is set; neither for "no signer".
struct SignerRef {
    PKCS7_SIGNER_INFO* pkcs7 = nullptr;
    CMS_SignerInfo* cms = nullptr;
    explicit operator bool() const { return pkcs7 != nullptr || cms != nullptr; }
};

// The top-level signer infos of signed data in the envelope's order; none
// for anything else.
std::vector<SignerRef> topLevelSigners(const LoadedEnvelope& envelope);

// The signature value (NULL when there is none).
const ASN1_OCTET_STRING* signatureValue(SignerRef signer);

// The unsigned attributes, in the order they stand.
int unsignedAttributeCount(SignerRef signer);
X509_ATTRIBUTE* unsignedAttribute(SignerRef signer, int index);

// The first value of the first signed attribute of that type; NULL when
// there is none.
const ASN1_TYPE* signedAttributeValue(SignerRef signer, int nid);

// True when the signer identifier names cert: its issuer name (by the
// crypto library's name order) and serial number (by value), or its
// subject key identifier.
bool namesCertificate(SignerRef signer, X509* cert);

// The first of certs the signer identifier names; NULL when none does.
X509* findCertificate(STACK_OF(X509) * certs, SignerRef signer);

}  // namespace halvard::envelope
