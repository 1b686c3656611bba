// Signature, certificate, root, validity and revocation checks of one record.
#include "verify/signer_checks.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include "cert/cert_record.h"
#include "common/digest_table.h"
#include "db/root_lookup.h"
#include "log/log.h"
#include "verify/revocation.h"

namespace halvard::verify {
namespace {

void presetNotChecked(TOLM_CERT* cert) {
    cert->CrlStatus = TOLM_CRL_NOT_CHECKED;
    cert->OcspStatus = TOLM_OCSP_NOT_CHECKED;
}

int signatureOk(BIO* digested, PKCS7* envelope, PKCS7_SIGNER_INFO* info, X509* cert) {
    return signatureVerifies(digested, envelope, info, cert) ? 1 : 0;
}

// A counter-signer signs its parent's signature value (encryptedDigest).
int counterSignatureOk(PKCS7_SIGNER_INFO* parent, PKCS7* envelope, PKCS7_SIGNER_INFO* info, X509* cert) {
    const ASN1_OCTET_STRING* signed_ = parent->enc_digest;
    if (signed_ == nullptr) return 0;
    BioPtr digest = setupDigestBio(info);
    if (!digest) return 0;
    BIO* source = BIO_new_mem_buf(signed_->data, signed_->length);
    if (source == nullptr) return 0;
    BIO_push(digest.get(), source);
    unsigned char block[1024];
    while (BIO_read(digest.get(), block, sizeof block) > 0) {
    }
    return signatureOk(digest.get(), envelope, info, cert);
}

// 1 when the certificate's signature verifies with the issuer's public key.
int signedBy(X509* cert, X509* issuer) {
    EVP_PKEY* key = X509_get0_pubkey(issuer);
    return key != nullptr && X509_verify(cert, key) == 1 ? 1 : 0;
}

}  // namespace

// PKCS7_signatureVerify: 1 good, 0 or less for any failure.
bool signatureVerifies(BIO* digested, PKCS7* envelope, PKCS7_SIGNER_INFO* info, X509* cert) {
    return digested != nullptr && cert != nullptr && PKCS7_signatureVerify(digested, envelope, info, cert) == 1;
}

X509* findSignerCert(PKCS7* envelope, PKCS7_SIGNER_INFO* info) {
    if (envelope == nullptr || info == nullptr || info->issuer_and_serial == nullptr) return nullptr;
    if (!PKCS7_type_is_signed(envelope) || envelope->d.sign == nullptr) return nullptr;
    const PKCS7_ISSUER_AND_SERIAL* id = info->issuer_and_serial;
    STACK_OF(X509)* certs = envelope->d.sign->cert;
    for (int i = 0; i < sk_X509_num(certs); ++i) {
        X509* cert = sk_X509_value(certs, i);
        if (X509_NAME_cmp(X509_get_issuer_name(cert), id->issuer) == 0 &&
            ASN1_INTEGER_cmp(X509_get0_serialNumber(cert), id->serial) == 0)
            return cert;
    }
    return nullptr;
}

BioPtr setupDigestBio(PKCS7_SIGNER_INFO* info) {
    const EVP_MD* md = nullptr;
    if (info != nullptr && info->digest_alg != nullptr)
        md = digestOfAlgorithm(info->digest_alg->algorithm);
    if (md == nullptr) {
        ERR_raise(ERR_LIB_PKCS7, PKCS7_R_UNKNOWN_DIGEST_TYPE);
        return nullptr;
    }
    BioPtr bio(BIO_new(BIO_f_md()));
    if (!bio || BIO_set_md(bio.get(), md) <= 0) return nullptr;
    return bio;
}

void verifySignerRecord(PKCS7_SIGNER_INFO* parent, PKCS7* envelope, TOLM_SIGNER* record,
                        PKCS7_SIGNER_INFO* info, BIO* content, const net::Transport& transport, int64_t date) {
    TOLM_CERT* cert = &record->SignerCert;
    record->SignatureOk = 0;
    record->CertFound = 0;
    cert->CertSignOk = 0;
    cert->CertValidOk = 0;
    cert->CertRootOk = 0;
    presetNotChecked(cert);

    X509* signerCert = findSignerCert(envelope, info);
    if (signerCert == nullptr) return;
    record->CertFound = 1;
    cert::fillCertRecord(cert, signerCert);
    presetNotChecked(cert);

    X509Ptr root = rootOfCertificate(signerCert);

    record->SignatureOk = parent == nullptr ? signatureOk(content, envelope, info, signerCert)
                                            : counterSignatureOk(parent, envelope, info, signerCert);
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
