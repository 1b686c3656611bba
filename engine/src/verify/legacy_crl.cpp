// The older CRL check: its CRL from the key-keyed cache, or downloaded
// through URL_download and stored there, checked against the issuer root and
// searched for the certificate's serial number. Unlike the current check it
// takes no date: a listed serial number counts whenever it was revoked.
#include <optional>
#include <string>

#include "core/legacy_settings.h"
#include "db/crl_cache.h"
#include "db/distribution_point.h"
#include "log/log.h"
#include "net/legacy_download.h"
#include "verify/crl_core.h"
#include "verify/legacy_checks.h"

namespace halvard::legacy {

using verify::CrlSource;
using verify::CrlVerdict;

namespace {

int legacyCodeOf(CrlVerdict verdict) {
    switch (verdict) {
        case CrlVerdict::usable:
        case CrlVerdict::notYetValid:
            return kLegacyOk;
        case CrlVerdict::badSignature:
            return kLegacyBadCrlSignature;
        case CrlVerdict::expired:
            return kLegacyCrlExpired;
        default:
            return kLegacyError;
    }
}

}  // namespace

int checkCrl(X509_CRL* crl, X509* issuer) {
    return legacyCodeOf(verify::judgeCrl(crl, issuer, log::Family::engine, nullptr));
}

std::optional<CrlOnDisk> downloadCrl(const char* url, X509* cert) {
    log::engineInfo("download_crl():download_crl::Inizio Download CRL: %s", url);
    CrlFile file = CrlFile::make();
    if (!file.made()) {
        log::engineError("download_crl(): failed");
        return std::nullopt;
    }
    int rc;
    size_t received;
    {
        // Into the file as it arrives. URL_download: no network state, no
        // failure callback.
        net::FetchBuffer data(file.fd());
        rc = net::urlDownload(url, &data);
        received = data.size();
    }
    log::engineInfo("download_crl():Fine Download CRL %d", static_cast<int>(received));
    if (rc != TOLM_OK || received == 0) {
        log::engineError("download_crl(): failed");
        return std::nullopt;
    }
    std::optional<CrlOnDisk> crl = verify::receivedCrl(std::move(file), cert, log::Family::engine, nullptr);
    if (!crl) log::engineError("download_crl():d2i_X509_CRL() failed");
    return crl;
}

std::optional<CrlOnDisk> findCrl(X509* cert, CrlSource source) {
    if (const char* path = legacy::crlCachePath()) createCrlCacheDb(path);
    if (source == CrlSource::cache) {
        log::engineDebug("CRL_get():cerco crl nel DB-----------------------");
        return cachedCrlFileOf(cert);
    }
    const std::optional<std::string> url = rootdb::crlDistributionPointUrl(cert);
    if (!url) return std::nullopt;
    log::engineInfo("CRL_get():URL crl: %s", url->c_str());
    log::engineDebug("CRL_get():nome crl risolto");
    log::engineInfo("CRL_get():Dowload");
    std::optional<CrlOnDisk> crl = downloadCrl(url->c_str(), cert);
    // Stored before it is checked; a CRL that cannot be stored is still checked.
    if (crl && saveCachedCrl(cert, *crl) != 0) log::engineInfo("CRL_get():Errore in aggiornamento database CRL");
    return crl;
}

int crlStatus(X509* cert, X509* issuer, CrlSource source) {
    constexpr log::Family f = log::Family::engine;
    log::engineInfo("CRL_validitycheck():Inizio Caricamento CRL");
    std::optional<CrlOnDisk> crl = findCrl(cert, source);
    log::engineInfo("CRL_validitycheck():Fine Caricamento CRL");
    if (!crl) return kLegacyNoCrl;

    const int verified = legacyCodeOf(verify::judgeCrl(*crl, issuer, f, nullptr));
    log::engineInfo("CRL_validitycheck():Inizio Controllo CRL");
    if (verified != kLegacyOk) {
        verify::releaseCrl(crl, f, nullptr);
        return verified;
    }
    log::engineInfo("CRL_validitycheck():crl OK");
    X509_REVOKED* entry = verify::revokedEntryOf(*crl, f, nullptr);
    int result = kLegacyOk;
    if (entry == nullptr) {
        log::engineInfo("CRL_validitycheck():Certifiato Valido");
    } else {
        log::engineInfo("CRL_validitycheck():Certificato revocato o sospeso");
        const long reason = verify::reasonCode(entry);
        log::engineInfo("CRL_validitycheck():valore enum %ld", reason);
        result = reason == CRL_REASON_CERTIFICATE_HOLD ? kLegacySuspended : kLegacyRevoked;
        log::engineInfo("CRL_validitycheck():Valore ritorno %d", result);
    }
    verify::releaseCrl(crl, f, nullptr);
    return result;
}

}  // namespace halvard::legacy
