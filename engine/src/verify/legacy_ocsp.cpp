// The older OCSP check: the same request and response checks as the current
// one, sent over a plain, bounded exchange of its own. An https address gets
// plain HTTP too (and so no answer): a limit of the older check.
#include <openssl/err.h>

#include "cert/cert_record.h"
#include "core/legacy_settings.h"
#include "log/log.h"
#include "verify/legacy_checks.h"
#include "verify/ocsp_core.h"

namespace halvard::legacy {

int ocspStatus(X509* issuer, X509* cert, const net::OcspExchangeLimits& limits) {
    MallocTextPtr uri(cert != nullptr ? cert::x509OcspUri(cert) : nullptr);
    if (!uri) return kLegacyNoResponder;
    log::engineInfo("OCSP_validitycheck():URL: %s", uri.get());
    const std::optional<verify::OcspAddress> address = verify::parseOcspAddress(uri.get());
    if (!address) return kLegacyNoResponder;

    verify::OcspQuery query;
    if (!verify::buildOcspQuery(cert, issuer, &query)) return kLegacyNoAnswer;

    // The older check never goes through a proxy; a set one is only noted.
    if (legacy::proxy() != nullptr) log::engineInfo("OCSP_validitycheck():usato proxy");
    log::engineDebug("OCSP_validitycheck():Invio la richiesta");
    OcspResponsePtr response =
        net::plainOcspExchange(address->host, address->port, address->path, query.request.get(), limits);
    log::engineDebug("OCSP_validitycheck():Richiesta Inviata");
    if (!response) {
        log::engineDebug("OCSP_validitycheck():Impossibile eseguire la richiesta");
        return kLegacyNoAnswer;
    }
    const verify::OcspAnswer answer =
        verify::judgeOcspResponse(query, response.get(), issuer, log::Family::engine, nullptr);
    switch (answer.verdict) {
        case verify::OcspVerdict::good:
            return kLegacyOk;
        case verify::OcspVerdict::revoked:
            // No date to compare with: revoked whenever it happened.
            return answer.reason == OCSP_REVOKED_STATUS_CERTIFICATEHOLD ? kLegacySuspended : kLegacyRevoked;
        case verify::OcspVerdict::untrusted:
            return kLegacyError;
        default:
            return kLegacyNoAnswer;
    }
}

}  // namespace halvard::legacy
