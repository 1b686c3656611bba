// Signature, certificate, root, validity and revocation checks of one record.
#include "verify/signer_checks.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include "cert/cert_record.h"
#include "db/root_lookup.h"
#include "log/log.h"
#include "verify/revocation.h"

namespace halvard::verify {
namespace {

void presetNotChecked(TOLM_CERT* cert) {
    cert->CrlStatus = TOLM_CRL_NOT_CHECKED;
    cert->OcspStatus = TOLM_OCSP_NOT_CHECKED;
}

// 1 when the certificate's signature verifies with the issuer's public key.
int signedBy(X509* cert, X509* issuer) {
    EVP_PKEY* key = X509_get0_pubkey(issuer);
    return key != nullptr && X509_verify(cert, key) == 1 ? 1 : 0;
}

}  // namespace

bool signatureVerifies(BIO* digested, const envelope::LoadedEnvelope& envelope, envelope::SignerRef signer,
                       X509* cert) {
    if (digested == nullptr || cert == nullptr) return false;
    if (signer.pkcs7 != nullptr)
        return envelope.pkcs7() != nullptr &&
               PKCS7_signatureVerify(digested, envelope.pkcs7(), signer.pkcs7, cert) == 1;
    if (signer.cms == nullptr) return false;
    CMS_SignerInfo_set1_signer_cert(signer.cms, cert);
    // As the crypto library's own verifier: the signature over the signed
    // attributes, when there are any, then the content digest.
    if (CMS_signed_get_attr_count(signer.cms) >= 0 && CMS_SignerInfo_verify(signer.cms) != 1) return false;
    return CMS_SignerInfo_verify_content(signer.cms, digested) == 1;
}

X509* findSignerCert(PKCS7* envelope, PKCS7_SIGNER_INFO* info) {
    if (envelope == nullptr || info == nullptr || !PKCS7_type_is_signed(envelope) || envelope->d.sign == nullptr)
        return nullptr;
    return envelope::findCertificate(envelope->d.sign->cert, envelope::SignerRef{info, nullptr});
}

void verifySignerRecord(const envelope::LoadedEnvelope& envelope, envelope::SignerRef parent, TOLM_SIGNER* record,
                        envelope::SignerRef info, BIO* content, const net::Transport& transport, int64_t date) {
    TOLM_CERT* cert = &record->SignerCert;
    record->SignatureOk = 0;
    record->CertFound = 0;
    cert->CertSignOk = 0;
    cert->CertValidOk = 0;
    cert->CertRootOk = 0;
    presetNotChecked(cert);

    X509* signerCert = envelope::findCertificate(envelope.certificates(), info);
    if (signerCert == nullptr) return;
    record->CertFound = 1;
    cert::fillCertRecord(cert, signerCert);
    presetNotChecked(cert);

    X509Ptr root = rootOfCertificate(signerCert);

    const bool verified = parent ? info.cms != nullptr && counterSignatureVerifies(parent, info.cms, signerCert)
                                 : signatureVerifies(content, envelope, info, signerCert);
    record->SignatureOk = verified ? 1 : 0;
    ERR_clear_error();

    cert->CertSignOk = root ? signedBy(signerCert, root.get()) : 0;

    log::debug("_X509_verify_date", "X509_verify_date():Verifica VALIDITA...");
    cert->CertValidOk = cert::certValidAt(signerCert, static_cast<time_t>(date));

    if (!root || signedBy(root.get(), root.get()) != 1) {
        ERR_clear_error();
        return;
    }
    cert->CertRootOk = 1;
    // A certificate that merely copies a trusted root's key identifier and
    // name must not choose the hosts the library contacts, nor switch the
    // library offline through a failing download.
    if (cert->CertSignOk == 1) checkRevocation(cert, signerCert, root.get(), transport, date);
    ERR_clear_error();
}

}  // namespace halvard::verify
