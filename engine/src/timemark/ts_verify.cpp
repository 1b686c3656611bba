#include "timemark/ts_verify.h"

#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <cctype>
#include <cstring>
#include <ctime>

#include "cert/cert_record.h"
#include "cert/record_text.h"
#include "common/digest_table.h"
#include "common/hex_text.h"
#include "db/root_lookup.h"
#include "log/log.h"
#include "net/current_time.h"
#include "timemark/ts_digest.h"
#include "timemark/ts_response_reader.h"
#include "verify/revocation.h"
#include "verify/signer_checks.h"

namespace halvard::timemark {
namespace {

constexpr const char* kVerifyLabel = "_Tolm_VerifyTimeMark";

void presetNotChecked(TOLM_CERT* cert) {
    cert->CrlStatus = TOLM_CRL_NOT_CHECKED;
    cert->OcspStatus = TOLM_OCSP_NOT_CHECKED;
}

void checkImprint(TS_MSG_IMPRINT* imprint, const char* documentPath, TOLM_TIMEMARK* record) {
    const X509_ALGOR* algorithm = TS_MSG_IMPRINT_get_algo(imprint);
    const ASN1_OCTET_STRING* message = TS_MSG_IMPRINT_get_msg(imprint);
    if (algorithm == nullptr || message == nullptr) return;
    log::info(kVerifyLabel, "HASH del documento legato alla marca %s",
              hexColonText(ASN1_STRING_get0_data(message), ASN1_STRING_length(message)).c_str());
    const int nid = OBJ_obj2nid(algorithm->algorithm);
    const DigestEntry* entry = digestEntryOfNid(nid);
    const EVP_MD* digest = entry != nullptr && entry->timeMarks ? entry->md() : nullptr;
    if (digest == nullptr) return;
    unsigned char hashed[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (tsDigestFile(documentPath, digest, hashed, &length) != 0) return;
    record->ImprintOk = ASN1_STRING_length(message) == static_cast<int>(length) &&
                        memcmp(ASN1_STRING_get0_data(message), hashed, length) == 0;
}

void keepPolicy(TS_TST_INFO* info, TOLM_TIMEMARK* record) {
    const ASN1_OBJECT* policy = TS_TST_INFO_get_policy_id(info);
    if (policy == nullptr) return;
    char text[1281];
    const int length = OBJ_obj2txt(text, sizeof text, policy, 0);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof text) return;
    cert::keepText(record->Policy, std::string_view(text, static_cast<size_t>(length)), 64);
}

int verifyToken(PKCS7* token, TS_TST_INFO* info, const char* documentPath, TOLM_TIMEMARK* record,
                const net::Transport& transport) {
    int64_t date = net::currentTime();
    int source = TOLM_DATE_NETWORK_TIME;
    if (date <= 0) {
        date = static_cast<int64_t>(time(nullptr));
        source = TOLM_DATE_LOCAL_CLOCK;
    }

    X509* cert = authorityCertificate(token);
    X509Ptr root;
    if (cert != nullptr) {
        root = rootOfCertificate(cert);
        cert::fillCertRecord(&record->TsaCert, cert);
        presetNotChecked(&record->TsaCert);
    }

    if (cert != nullptr && tokenSignatureOk(token, cert) == 1) {
        record->TokenSignatureOk = 1;
        log::info(kVerifyLabel, "%s", "Tolm_VerifyTimeMark():Firma Valida");
    } else {
        log::info(kVerifyLabel, "%s", "Tolm_VerifyTimeMark():Firma Errata");
    }

    if (cert != nullptr) {
        EVP_PKEY* rootKey = root ? X509_get0_pubkey(root.get()) : nullptr;
        record->TsaCert.CertSignOk = rootKey != nullptr && X509_verify(cert, rootKey) == 1;
        log::debug("_X509_verify_date", "%s", "X509_verify_date():Verifica VALIDITA...");
        record->TsaCert.CertValidOk = cert::certValidAt(cert, static_cast<time_t>(date));
    }

    keepPolicy(info, record);
    checkImprint(TS_TST_INFO_get_msg_imprint(info), documentPath, record);
    cert::keepText(record->GenTime, genTimeText(TS_TST_INFO_get_time(info)), 15);

    if (cert != nullptr && root) {
        EVP_PKEY* rootKey = X509_get0_pubkey(root.get());
        if (rootKey != nullptr && X509_verify(root.get(), rootKey) == 1) {
            record->TsaCert.CertRootOk = 1;
            // A certificate that merely copies a root's key identifier and
            // name must not choose the hosts the library contacts.
            if (record->TsaCert.CertSignOk == 1)
                verify::checkRevocation(&record->TsaCert, cert, root.get(), transport, date);
        }
    }
    record->TsaCert.NtpOk = source;
    ERR_clear_error();
    return TOLM_OK;
}

}  // namespace

X509* authorityCertificate(PKCS7* token) {
    if (token == nullptr || !PKCS7_type_is_signed(token) || token->d.sign == nullptr) return nullptr;
    STACK_OF(X509)* certs = token->d.sign->cert;
    if (sk_X509_num(certs) <= 0) return nullptr;
    STACK_OF(PKCS7_SIGNER_INFO)* infos = PKCS7_get_signer_info(token);
    PKCS7_SIGNER_INFO* info = sk_PKCS7_SIGNER_INFO_num(infos) > 0 ? sk_PKCS7_SIGNER_INFO_value(infos, 0) : nullptr;
    if (X509* match = verify::findSignerCert(token, info)) return match;
    return sk_X509_value(certs, 0);
}

int tokenSignatureOk(PKCS7* token, X509* cert) {
    if (token == nullptr || cert == nullptr) return 0;
    // The check runs on the token's CMS form: the crypto library's PKCS#7
    // verifier knows PKCS#1 v1.5 signatures only, and qualified authorities
    // sign their tokens with RSASSA-PSS too.
    unsigned char* der = nullptr;
    const int length = i2d_PKCS7(token, &der);
    if (length <= 0) return 0;
    const unsigned char* cursor = der;
    CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &cursor, length));
    OPENSSL_free(der);
    if (!cms) return 0;
    STACK_OF(CMS_SignerInfo)* infos = CMS_get0_SignerInfos(cms.get());
    if (sk_CMS_SignerInfo_num(infos) <= 0) return 0;
    CMS_SignerInfo* info = sk_CMS_SignerInfo_value(infos, 0);
    BioPtr content(CMS_dataInit(cms.get(), nullptr));
    if (!content) return 0;
    char block[4096];
    while (BIO_read(content.get(), block, sizeof block) > 0) {
    }
    CMS_SignerInfo_set1_signer_cert(info, cert);
    // With signed attributes: their signature, then the message digest
    // among them; without: the signature over the content itself.
    if (CMS_signed_get_attr_count(info) >= 0 && CMS_SignerInfo_verify(info) != 1) return 0;
    if (CMS_SignerInfo_verify_content(info, content.get()) != 1) return 0;
    // A mark counts only from a time-stamping authority.
    return X509_check_purpose(cert, X509_PURPOSE_TIMESTAMP_SIGN, 0) == 1 ? 1 : 0;
}

std::string genTimeText(const ASN1_GENERALIZEDTIME* time) {
    if (time == nullptr || ASN1_STRING_type(time) != V_ASN1_GENERALIZEDTIME) return "";
    if (ASN1_GENERALIZEDTIME_check(time) != 1) return "";
    const std::string text(reinterpret_cast<const char*>(ASN1_STRING_get0_data(time)),
                           static_cast<size_t>(ASN1_STRING_length(time)));
    // YYYYMMDDHHMMSS, optional fraction, "Z": the only form RFC 3161 allows.
    if (text.size() < 15 || text.back() != 'Z') return "";
    for (size_t i = 0; i < 14; ++i)
        if (!isdigit(static_cast<unsigned char>(text[i]))) return "";
    const std::string fraction = text.substr(14, text.size() - 15);
    if (!fraction.empty()) {
        if (fraction.size() < 2 || fraction[0] != '.') return "";
        for (size_t i = 1; i < fraction.size(); ++i)
            if (!isdigit(static_cast<unsigned char>(fraction[i]))) return "";
    }
    return text.substr(0, 14) + "Z";
}

int verifyTimeMark(const char* tsrPath, const char* documentPath, TOLM_TIMEMARK* record,
                   const net::Transport& transport) {
    if (record == nullptr) return TOLM_FAIL;
    memset(record, 0, sizeof *record);
    presetNotChecked(&record->TsaCert);
    ensureDigestTable();
    TsRespPtr response = loadTimeStampResponse(tsrPath);
    if (!response) return TOLM_FAIL;
    PKCS7* token = TS_RESP_get_token(response.get());
    TS_TST_INFO* info = TS_RESP_get_tst_info(response.get());
    // A rejection carries no token: read, but nothing to check.
    if (token == nullptr || info == nullptr) return TOLM_OK;
    return verifyToken(token, info, documentPath, record, transport);
}

}  // namespace halvard::timemark
