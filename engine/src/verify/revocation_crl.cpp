// CRL status of a certificate: its CRL from the cache, or downloaded from its
// first distribution point and stored, checked against the issuer root and
// searched for the certificate's serial number.
//
// The cache keeps a CRL until a check of it fails; only the next-update time
// ages it. A CRL without one would never age, so it is not usable.
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <optional>
#include <string>

#include "db/crl_cache.h"
#include "db/distribution_point.h"
#include "log/log.h"
#include "net/gate.h"
#include "verify/revocation.h"

namespace halvard::verify {
namespace {

constexpr char kPemBegin[] = "-----BEGIN X509 CRL-----";
constexpr char kPemEnd[] = "-----END X509 CRL-----";

const void* find(const unsigned char* data, size_t size, const char* marker) {
    return memmem(data, size, marker, strlen(marker));
}

// PEM when a begin marker comes before the first end marker, wherever they lie.
bool looksLikePem(const unsigned char* data, size_t size) {
    const void* begin = find(data, size, kPemBegin);
    const void* end = find(data, size, kPemEnd);
    return begin != nullptr && end != nullptr && begin < end;
}

void releaseCrl(X509CrlPtr& crl, const char* label) {
    log::debug(label, "CRL_validitycheck():Scarico la memoria");
    crl.reset();
    log::debug(label, "CRL_validitycheck():Memoria scaricata");
}

// Position of the certificate's serial number in the revoked list, -1 when
// it is not there.
int revokedPosition(X509_CRL* crl, X509* cert) {
    const ASN1_INTEGER* serial = X509_get0_serialNumber(cert);
    STACK_OF(X509_REVOKED)* revoked = X509_CRL_get_REVOKED(crl);
    for (int i = 0; i < sk_X509_REVOKED_num(revoked); ++i) {
        if (ASN1_INTEGER_cmp(X509_REVOKED_get0_serialNumber(sk_X509_REVOKED_value(revoked, i)), serial) == 0)
            return i;
    }
    return -1;
}

long reasonCode(X509_REVOKED* entry) {
    Asn1EnumeratedPtr reason(
        static_cast<ASN1_ENUMERATED*>(X509_REVOKED_get_ext_d2i(entry, NID_crl_reason, nullptr, nullptr)));
    return reason ? ASN1_ENUMERATED_get(reason.get()) : 0;
}

}  // namespace

int checkCrl(X509_CRL* crl, X509* issuer) {
    constexpr const char* label = "CRL_verify_v2";
    EVP_PKEY* key = issuer != nullptr ? X509_get0_pubkey(issuer) : nullptr;
    if (key == nullptr) {
        log::error(label, "CRL_verify():getting the issuer's public key failed");
        ERR_clear_error();
        return TOLM_REV_ERROR;
    }
    const int signature = X509_CRL_verify(crl, key);
    if (signature < 0) {
        char text[256] = "";
        ERR_error_string_n(ERR_peek_last_error(), text, sizeof text);
        ERR_clear_error();
        log::error(label, "%s", text);
        return TOLM_CRL_UNUSABLE;
    }
    if (signature == 0) {
        ERR_clear_error();
        log::debug(label, "CRL_verify():crl is invalid");
        return TOLM_CRL_UNUSABLE;
    }
    const ASN1_TIME* next = X509_CRL_get0_nextUpdate(crl);
    if (next == nullptr) {
        log::debug(label, "CRL_verify():crl has no next update field");
        return TOLM_CRL_UNUSABLE;
    }
    // Measured against now, not the verification date.
    const int last = X509_cmp_time(X509_CRL_get0_lastUpdate(crl), nullptr);
    if (last == 0) {
        log::error(label, "CRL_verify():crl has an invalid last update field");
        return TOLM_CRL_UNUSABLE;
    }
    if (last > 0) {
        log::debug(label, "CRL_verify():crl is not yet valid");
        return TOLM_REV_GOOD;
    }
    const int expiry = X509_cmp_time(next, nullptr);
    if (expiry == 0) {
        log::error(label, "CRL_verify():crl has an invalid next update field");
        return TOLM_CRL_UNUSABLE;
    }
    if (expiry < 0) {
        log::debug(label, "CRL_verify():crl has expired");
        return TOLM_CRL_UNUSABLE;
    }
    return TOLM_REV_GOOD;
}

X509CrlPtr downloadCrl(const char* url, const net::Transport& transport) {
    constexpr const char* label = "download_crl_v2";
    log::info(label, "download_crl():download_crl::Inizio Download CRL: %s", url);
    net::FetchRequest request;
    request.url = url;
    request.transport = transport;
    net::FetchBuffer data;
    // A failed CRL download may ask the user to go offline.
    const int rc = net::gate(request, /*askOnFailure=*/true, &data);
    log::info(label, "download_crl():Fine Download CRL %d", static_cast<int>(data.size()));
    if (rc != TOLM_OK || data.empty()) {
        log::info(label, "download_crl(): failed");
        return nullptr;
    }
    X509CrlPtr crl;
    if (looksLikePem(data.data(), data.size())) {
        log::info(label, "download_crl():CRL formato PEM");
        BioPtr bio(BIO_new_mem_buf(data.data(), static_cast<int>(data.size())));
        if (bio) crl.reset(PEM_read_bio_X509_CRL(bio.get(), nullptr, nullptr, nullptr));
    } else {
        log::info(label, "download_crl():CRL formato DER");
        const unsigned char* p = data.data();
        crl.reset(d2i_X509_CRL(nullptr, &p, static_cast<long>(data.size())));
    }
    if (!crl) {
        ERR_clear_error();
        log::info(label, "download_crl():d2i_X509_CRL() failed");
    }
    return crl;
}

X509CrlPtr findCrl(X509* cert, const net::Transport& transport, CrlSource source) {
    constexpr const char* label = "CRL_get_v2";
    if (source == CrlSource::cache) {
        log::debug(label, "CRL_get():cerco crl nel DB-----------------------");
        return cachedCrlOf(cert);
    }
    const std::optional<std::string> url = rootdb::crlDistributionPointUrl(cert);
    if (!url) return nullptr;
    log::info(label, "CRL_get():URL crl: %s", url->c_str());
    log::debug(label, "CRL_get():nome crl risolto");
    log::info(label, "CRL_get():Dowload");
    X509CrlPtr crl = downloadCrl(url->c_str(), transport);
    // The new CRL replaces the cached one before it is checked; a CRL that
    // cannot be stored is still checked.
    if (crl && saveCachedCrl(cert, crl.get()) != 0)
        log::info(label, "CRL_get():Errore in aggiornamento database CRL");
    return crl;
}

int crlStatus(X509* cert, X509* issuer, const net::Transport& transport, CrlSource source, int64_t date) {
    constexpr const char* label = "CRL_validitycheck_v2";
    log::info(label, "CRL_validitycheck():Inizio Caricamento CRL");
    X509CrlPtr crl = findCrl(cert, transport, source);
    log::info(label, "CRL_validitycheck():Fine Caricamento CRL");
    if (!crl) return TOLM_CRL_UNUSABLE;

    const int verified = checkCrl(crl.get(), issuer);
    log::info(label, "CRL_validitycheck():Inizio Controllo CRL");
    if (verified != TOLM_REV_GOOD) {
        releaseCrl(crl, label);
        return verified;
    }
    log::info(label, "CRL_validitycheck():crl OK");
    const int position = revokedPosition(crl.get(), cert);
    log::info(label, "CRL_validitycheck():valore di ritorno ricerca %d", position);
    int result = TOLM_REV_GOOD;
    if (position < 0) {
        log::info(label, "CRL_validitycheck():Certifiato Valido");
    } else {
        log::info(label, "CRL_validitycheck():Certificato revocato o sospeso");
        X509_REVOKED* entry = sk_X509_REVOKED_value(X509_CRL_get_REVOKED(crl.get()), position);
        // Revoked only after the verification date: still good at that date.
        if (ASN1_TIME_cmp_time_t(X509_REVOKED_get0_revocationDate(entry), static_cast<time_t>(date)) == 1) {
            log::info(label, "CRL_validitycheck():Valore ritorno con data specificata dall'utente %d", result);
        } else {
            const long reason = reasonCode(entry);
            log::info(label, "CRL_validitycheck():valore enum %ld", reason);
            result = reason == CRL_REASON_CERTIFICATE_HOLD ? TOLM_REV_SUSPENDED : TOLM_REV_REVOKED;
            log::info(label, "CRL_validitycheck():Valore ritorno %d", result);
        }
    }
    releaseCrl(crl, label);
    return result;
}

}  // namespace halvard::verify
