/*
 * Verifies a time mark against its document. verifyTimeMark clears the record and loads the
 * response. verifyToken then fills the record from the token: it finds the authority's certificate
 * from the first signer, then checks the token signature, the certificate's signature by its root,
 * its validity at the current date, the policy, the imprint and the generation time, and finally
 * revocation. Each check writes only its own fields, so a check that cannot run leaves its field
 * at zero or at the not-checked status.
 */
#include "timemark/ts_verify.h"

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
#include "timemark/ess_binding.h"
#include "timemark/ts_digest.h"
#include "verify/revocation.h"
#include "verify/signer_checks.h"

namespace halvard::timemark {
namespace {

constexpr const char* kVerifyLabel = "_Tolm_VerifyTimeMark";

// Marks CRL and OCSP as not checked, the state that stays unless checkRevocation runs.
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
    // Only algorithms the digest table allows for time marks are recomputed; any other algorithm
    // leaves ImprintOk at the zero set by verifyTimeMark.
    const EVP_MD* digest = entry != nullptr && entry->timeMarks ? entry->md() : nullptr;
    if (digest == nullptr) return;
    unsigned char hashed[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (tsDigestFile(documentPath, digest, hashed, &length) != 0) return;
    // Comparing lengths first keeps memcmp within the token's octet string when the digest sizes
    // differ.
    record->ImprintOk = ASN1_STRING_length(message) == static_cast<int>(length) &&
                        memcmp(ASN1_STRING_get0_data(message), hashed, length) == 0;
}

void keepPolicy(TS_TST_INFO* info, TOLM_TIMEMARK* record) {
    const ASN1_OBJECT* policy = TS_TST_INFO_get_policy_id(info);
    if (policy == nullptr) return;
    char text[1281];
    // OBJ_obj2txt returns the full text's length even when it does not fit, so a length at or past
    // the buffer size means a truncated OID, and nothing is kept.
    const int length = OBJ_obj2txt(text, sizeof text, policy, 0);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof text) return;
    cert::keepText(record->Policy, std::string_view(text, static_cast<size_t>(length)), 64);
}

int verifyToken(const TimeMark& mark, const char* documentPath, TOLM_TIMEMARK* record,
                const net::Transport& transport) {
    TS_TST_INFO* info = mark.info.get();
    // A non-positive network time falls back to the local clock, and the source that was used ends
    // up in NtpOk.
    int64_t date = net::currentTime();
    int source = TOLM_DATE_NETWORK_TIME;
    if (date <= 0) {
        date = static_cast<int64_t>(time(nullptr));
        source = TOLM_DATE_LOCAL_CLOCK;
    }

    X509* cert = authorityCertificate(mark);
    X509Ptr root;
    if (cert != nullptr) {
        root = rootOfCertificate(cert);
        cert::fillCertRecord(&record->TsaCert, cert);
        presetNotChecked(&record->TsaCert);
    }

    if (cert != nullptr && tokenSignatureOk(mark, cert) == 1) {
        record->TokenSignatureOk = 1;
        log::info(kVerifyLabel, "%s", "Tolm_VerifyTimeMark():Firma Valida");
    } else {
        log::info(kVerifyLabel, "%s", "Tolm_VerifyTimeMark():Firma Errata");
    }

    if (cert != nullptr) {
        EVP_PKEY* rootKey = root ? X509_get0_pubkey(root.get()) : nullptr;
        // CertSignOk needs a root found for the certificate whose key verifies the certificate's
        // signature.
        record->TsaCert.CertSignOk = rootKey != nullptr && X509_verify(cert, rootKey) == 1;
        log::debug("_X509_verify_date", "%s", "X509_verify_date():Verifica VALIDITA...");
        // Validity is judged at the same date that the revocation check later receives.
        record->TsaCert.CertValidOk = cert::certValidAt(cert, static_cast<time_t>(date));
    }

    keepPolicy(info, record);
    checkImprint(TS_TST_INFO_get_msg_imprint(info), documentPath, record);
    // The 15 characters are the fourteen digits and the Z that genTimeText produces, or nothing
    // when it returns an empty text.
    cert::keepText(record->GenTime, genTimeText(TS_TST_INFO_get_time(info)), 15);

    if (cert != nullptr && root) {
        EVP_PKEY* rootKey = X509_get0_pubkey(root.get());
        // CertRootOk requires the root to verify under its own key.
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
    // The result is TOLM_OK whatever the checks found; failures show only in the record's fields.
    return TOLM_OK;
}

}  // namespace

X509* authorityCertificate(const TimeMark& mark) {
    const envelope::SignerRef signer = mark.signer();
    // The pointer is owned by the token, so it stays valid only while mark lives.
    return signer ? envelope::findCertificate(mark.token.certificates(), signer) : nullptr;
}

int tokenSignatureOk(const TimeMark& mark, X509* cert) {
    const envelope::SignerRef signer = mark.signer();
    if (!mark.hasToken() || !signer || cert == nullptr) return 0;
    BioPtr content = mark.token.contentStream();
    if (!content) return 0;
    char block[4096];
    while (BIO_read(content.get(), block, sizeof block) > 0) {
    }
    // The CMS decoding is checked by the crypto library's CMS code, which
    // knows RSASSA-PSS too (qualified authorities sign with it).
    const bool verified = verify::signatureVerifies(content.get(), mark.token, signer, cert) &&
                          essBindingHolds(signer, cert) &&
                          // A mark counts only from a time-stamping authority.
                          X509_check_purpose(cert, X509_PURPOSE_TIMESTAMP_SIGN, 0) == 1;
    ERR_clear_error();
    return verified ? 1 : 0;
}

std::string genTimeText(const ASN1_GENERALIZEDTIME* time) {
    // Only a well-formed GeneralizedTime is accepted; a UTCTime or a malformed value gives the
    // empty text.
    if (time == nullptr || ASN1_STRING_type(time) != V_ASN1_GENERALIZEDTIME) return "";
    if (ASN1_GENERALIZEDTIME_check(time) != 1) return "";
    const std::string text(reinterpret_cast<const char*>(ASN1_STRING_get0_data(time)),
                           static_cast<size_t>(ASN1_STRING_length(time)));
    // YYYYMMDDHHMMSS, optional fraction, "Z": the only form RFC 3161 allows.
    if (text.size() < 15 || text.back() != 'Z') return "";
    for (size_t i = 0; i < 14; ++i)
        if (!isdigit(static_cast<unsigned char>(text[i]))) return "";
    // For fourteen digits followed by ".25Z", fraction is ".25" and is dropped from the result; a
    // lone "." is rejected, because a fraction needs at least one digit.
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
    // The record is zeroed first, so every field a later step skips reads as failed or absent.
    memset(record, 0, sizeof *record);
    presetNotChecked(&record->TsaCert);
    ensureDigestTable();
    const TimeMark mark = loadTimeStampResponse(tsrPath);
    if (!mark) return TOLM_FAIL;
    // A rejection carries no token: read, but nothing to check.
    if (!mark.hasToken()) return TOLM_OK;
    return verifyToken(mark, documentPath, record, transport);
}

}  // namespace halvard::timemark
