// CRL steps shared by both generations of the revocation check.
#include "verify/crl_core.h"

#include <openssl/err.h>
#include <openssl/x509v3.h>

namespace halvard::verify {
namespace {

// The times against now, once the signature checked out.
CrlVerdict judgeTimes(X509_CRL* crl, log::Family family, const char* label) {
    // Without a next-update time the CRL would never age in a cache.
    const ASN1_TIME* next = X509_CRL_get0_nextUpdate(crl);
    if (next == nullptr) {
        log::debug(family, label, "CRL_verify():crl has no next update field");
        return CrlVerdict::noNextUpdate;
    }
    // With a null time X509_cmp_time compares against now: 0 for an unreadable time, below 0 for a
    // time already passed, above 0 for one still to come.
    const int last = X509_cmp_time(X509_CRL_get0_lastUpdate(crl), nullptr);
    if (last == 0) {
        log::error(family, label, "CRL_verify():crl has an invalid last update field");
        return CrlVerdict::badLastUpdate;
    }
    if (last > 0) {
        log::debug(family, label, "CRL_verify():crl is not yet valid");
        return CrlVerdict::notYetValid;
    }
    // This is reached only for a CRL whose last update has passed; expiry below 0 means the next
    // update is already behind now.
    const int expiry = X509_cmp_time(next, nullptr);
    if (expiry == 0) {
        log::error(family, label, "CRL_verify():crl has an invalid next update field");
        return CrlVerdict::badNextUpdate;
    }
    if (expiry < 0) {
        log::debug(family, label, "CRL_verify():crl has expired");
        return CrlVerdict::expired;
    }
    return CrlVerdict::usable;
}

// X509_CRL_verify's answer (1, 0, or below 0) in the verdict and log of
// CRL_verify; usable means the signature matched.
CrlVerdict judgeSignature(int signature, log::Family family, const char* label) {
    // The text comes from the newest error in the queue, and the queue is then cleared so later
    // checks do not find stale errors.
    if (signature < 0) {
        char text[256] = "";
        ERR_error_string_n(ERR_peek_last_error(), text, sizeof text);
        ERR_clear_error();
        log::error(family, label, "%s", text);
        return CrlVerdict::verifyError;
    }
    if (signature == 0) {
        ERR_clear_error();
        log::debug(family, label, "CRL_verify():crl is invalid");
        return CrlVerdict::badSignature;
    }
    return CrlVerdict::usable;
}

// A null issuer and an issuer whose key cannot be read give the same null. The key is borrowed
// from the certificate and is not freed here.
EVP_PKEY* issuerKey(X509* issuer, log::Family family, const char* label) {
    EVP_PKEY* key = issuer != nullptr ? X509_get0_pubkey(issuer) : nullptr;
    if (key == nullptr) {
        log::error(family, label, "CRL_verify():getting the issuer's public key failed");
        ERR_clear_error();
    }
    return key;
}

}  // namespace

std::optional<CrlOnDisk> receivedCrl(CrlFile file, X509* cert, log::Family family, const char* label) {
    CrlForm form = CrlForm::der;
    std::optional<CrlOnDisk> crl = readReceivedCrl(std::move(file), X509_get0_serialNumber(cert), &form);
    // The form is known before the read, but logged after it: the same texts.
    if (form == CrlForm::pem)
        log::info(family, label, "download_crl():CRL formato PEM");
    else
        log::info(family, label, "download_crl():CRL formato DER");
    // The queue is cleared whatever the read left behind, whether or not a CRL came out of it.
    ERR_clear_error();
    return crl;
}

// The times are judged only after a matching signature. For example, a correctly signed CRL whose
// next update has passed is expired, while a mismatched one is badSignature and its times are
// never looked at.
CrlVerdict judgeCrl(X509_CRL* crl, X509* issuer, log::Family family, const char* label) {
    EVP_PKEY* key = issuerKey(issuer, family, label);
    if (key == nullptr) return CrlVerdict::noIssuerKey;
    const CrlVerdict signature = judgeSignature(X509_CRL_verify(crl, key), family, label);
    return signature == CrlVerdict::usable ? judgeTimes(crl, family, label) : signature;
}

CrlVerdict judgeCrl(const CrlOnDisk& crl, X509* issuer, log::Family family, const char* label) {
    EVP_PKEY* key = issuerKey(issuer, family, label);
    if (key == nullptr) return CrlVerdict::noIssuerKey;
    const CrlVerdict signature = judgeSignature(verifyCrlSignature(crl, key), family, label);
    // The signature is checked over the file's bytes, but the times are read from the outline kept
    // in memory.
    return signature == CrlVerdict::usable ? judgeTimes(crl.outline.get(), family, label) : signature;
}

X509_REVOKED* revokedEntryOf(X509_CRL* crl, X509* cert, log::Family family, const char* label) {
    const ASN1_INTEGER* serial = X509_get0_serialNumber(cert);
    STACK_OF(X509_REVOKED)* revoked = X509_CRL_get_REVOKED(crl);
    int position = -1;
    // The scan stops at the first matching serial. When the revoked list is null,
    // sk_X509_REVOKED_num gives -1, the loop does not run, and position stays -1.
    for (int i = 0; i < sk_X509_REVOKED_num(revoked) && position < 0; ++i) {
        if (ASN1_INTEGER_cmp(X509_REVOKED_get0_serialNumber(sk_X509_REVOKED_value(revoked, i)), serial) == 0)
            position = i;
    }
    log::info(family, label, "CRL_validitycheck():valore di ritorno ricerca %d", position);
    return position < 0 ? nullptr : sk_X509_REVOKED_value(revoked, position);
}

X509_REVOKED* revokedEntryOf(const CrlOnDisk& crl, log::Family family, const char* label) {
    log::info(family, label, "CRL_validitycheck():valore di ritorno ricerca %d", crl.position);
    STACK_OF(X509_REVOKED)* revoked = X509_CRL_get_REVOKED(crl.outline.get());
    // Here position is only what the read reported. The entry the read kept is the first one in
    // the outline's list, so it is returned only when the read found the serial and the list is
    // not empty.
    return crl.position < 0 || sk_X509_REVOKED_num(revoked) < 1 ? nullptr : sk_X509_REVOKED_value(revoked, 0);
}

long reasonCode(X509_REVOKED* entry) {
    // The decoded extension is a new object and is freed on return. An absent or undecodable
    // reason extension gives null, and so 0.
    Asn1EnumeratedPtr reason(
        static_cast<ASN1_ENUMERATED*>(X509_REVOKED_get_ext_d2i(entry, NID_crl_reason, nullptr, nullptr)));
    return reason ? ASN1_ENUMERATED_get(reason.get()) : 0;
}

void releaseCrl(X509CrlPtr& crl, log::Family family, const char* label) {
    log::debug(family, label, "CRL_validitycheck():Scarico la memoria");
    // After this the pointer is null, so calling again on an already released CRL only writes the
    // two texts.
    crl.reset();
    log::debug(family, label, "CRL_validitycheck():Memoria scaricata");
}

void releaseCrl(std::optional<CrlOnDisk>& crl, log::Family family, const char* label) {
    log::debug(family, label, "CRL_validitycheck():Scarico la memoria");
    crl.reset();
    log::debug(family, label, "CRL_validitycheck():Memoria scaricata");
}

}  // namespace halvard::verify
