// CRL status of a certificate: its CRL from the cache, or downloaded from its
// first distribution point and stored, checked against the issuer root and
// searched for the certificate's serial number. The CRL travels as a file
// (db/crl_file.h) from the download through the cache to the verdict.
//
// The cache keeps a CRL until a check of it fails; only the next-update time
// ages it. A CRL without one would never age, so it is not usable.
#include <openssl/x509v3.h>

#include <optional>
#include <string>

#include "db/crl_cache.h"
#include "db/distribution_point.h"
#include "log/log.h"
#include "net/gate.h"
#include "verify/crl_core.h"
#include "verify/revocation.h"

namespace halvard::verify {

namespace {

int statusOfVerdict(CrlVerdict verdict) {
    if (isUsable(verdict)) return TOLM_REV_GOOD;
    return verdict == CrlVerdict::noIssuerKey ? TOLM_REV_ERROR : TOLM_CRL_UNUSABLE;
}

}  // namespace

int checkCrl(X509_CRL* crl, X509* issuer) {
    return statusOfVerdict(judgeCrl(crl, issuer, log::Family::trace, "CRL_verify_v2"));
}

std::optional<CrlOnDisk> downloadCrl(const char* url, const net::Transport& transport, X509* cert, size_t maxBytes) {
    constexpr const char* label = "download_crl_v2";
    log::info(label, "download_crl():download_crl::Inizio Download CRL: %s", url);
    CrlFile file = CrlFile::make();
    if (!file.made()) {
        log::info(label, "download_crl(): failed");
        return std::nullopt;
    }
    net::FetchRequest request;
    request.url = url;
    request.transport = transport;
    request.kind = net::TransferKind::crl;
    request.maxBytes = maxBytes;
    int rc;
    size_t received;
    {
        // The reply goes to the file as it arrives, never whole in memory.
        net::FetchBuffer data(file.fd());
        // A failed CRL download may ask the user to go offline.
        rc = net::gate(request, /*askOnFailure=*/true, &data);
        received = data.size();
    }
    log::info(label, "download_crl():Fine Download CRL %d", static_cast<int>(received));
    if (rc != TOLM_OK || received == 0) {
        log::info(label, "download_crl(): failed");
        return std::nullopt;
    }
    std::optional<CrlOnDisk> crl = receivedCrl(std::move(file), cert, log::Family::trace, label);
    if (!crl) log::info(label, "download_crl():d2i_X509_CRL() failed");
    return crl;
}

std::optional<CrlOnDisk> findCrl(X509* cert, const net::Transport& transport, CrlSource source) {
    constexpr const char* label = "CRL_get_v2";
    if (source == CrlSource::cache) {
        log::debug(label, "CRL_get():cerco crl nel DB-----------------------");
        return cachedCrlFileOf(cert);
    }
    const std::optional<std::string> url = rootdb::crlDistributionPointUrl(cert);
    if (!url) return std::nullopt;
    log::info(label, "CRL_get():URL crl: %s", url->c_str());
    log::debug(label, "CRL_get():nome crl risolto");
    log::info(label, "CRL_get():Dowload");
    std::optional<CrlOnDisk> crl = downloadCrl(url->c_str(), transport, cert);
    // The new CRL replaces the cached one before it is checked; a CRL that
    // cannot be stored is still checked.
    if (crl && saveCachedCrl(cert, *crl) != 0) log::info(label, "CRL_get():Errore in aggiornamento database CRL");
    return crl;
}

int crlStatus(X509* cert, X509* issuer, const net::Transport& transport, CrlSource source, int64_t date) {
    constexpr const char* label = "CRL_validitycheck_v2";
    log::info(label, "CRL_validitycheck():Inizio Caricamento CRL");
    std::optional<CrlOnDisk> crl = findCrl(cert, transport, source);
    log::info(label, "CRL_validitycheck():Fine Caricamento CRL");
    if (!crl) return TOLM_CRL_UNUSABLE;

    const int verified = statusOfVerdict(judgeCrl(*crl, issuer, log::Family::trace, "CRL_verify_v2"));
    log::info(label, "CRL_validitycheck():Inizio Controllo CRL");
    if (verified != TOLM_REV_GOOD) {
        releaseCrl(crl, log::Family::trace, label);
        return verified;
    }
    log::info(label, "CRL_validitycheck():crl OK");
    X509_REVOKED* entry = revokedEntryOf(*crl, log::Family::trace, label);
    int result = TOLM_REV_GOOD;
    if (entry == nullptr) {
        log::info(label, "CRL_validitycheck():Certifiato Valido");
    } else {
        log::info(label, "CRL_validitycheck():Certificato revocato o sospeso");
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
    releaseCrl(crl, log::Family::trace, label);
    return result;
}

}  // namespace halvard::verify
